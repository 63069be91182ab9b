"""The examples: examples/python/three_loads.py runs as a script (its three loads, their zero
elevations as trajectory() gives them, and the plot as a PNG file when matplotlib is
installed); the README's Python example runs as written, and gives the numbers it shows."""

import importlib.util
import os
import re
import subprocess
import sys

import kovalt
from conftest import SOURCE_DIR

EXAMPLE = os.path.join(SOURCE_DIR, "examples", "python", "three_loads.py")


def test_three_loads_example(tmp_path):
    picture = tmp_path / "loads.png"
    done = subprocess.run([sys.executable, EXAMPLE, str(picture)], capture_output=True,
                          cwd=tmp_path, timeout=120, env=dict(os.environ, MPLBACKEND="Agg"))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.decode().splitlines()
    g7 = {"drag": "G7", "zero": "100 yd", "cross_wind": "10 mph", "to": "1000 yd", "step": 100}
    for name, bc, velocity in [(".308 Win 168 gr", 0.223, 2650),
                               ("6.5 Creedmoor 140 gr", 0.305, "826 m/s"),
                               (".223 Rem 77 gr", 0.190, 2750)]:
        elevation = kovalt.trajectory(bc=bc, velocity=velocity, **g7).elevation_moa
        assert "%-22s zero elevation %5.2f MOA" % (name, elevation) in lines
    if importlib.util.find_spec("matplotlib"):
        assert picture.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    else:
        assert not picture.exists() and "matplotlib is not installed: no plot" in lines


def test_readme_example_runs_as_written():
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    section = readme[readme.index("## Python: `import kovalt`"):]
    code = section[section.index("```python\n") + len("```python\n"):section.index("\n```\n")]
    names = {}
    exec(code, names)
    shown = [re.match(r"^(\S.*?)\s+# (-?[0-9]+\.[0-9]+)", line) for line in code.splitlines()]
    shown = [match.groups() for match in shown if match]
    assert len(shown) == 2
    for expression, value in shown:
        assert repr(eval(expression, names)) == value, expression
