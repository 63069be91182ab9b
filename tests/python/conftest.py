"""What the Python package's tests share: the programs it is compared with, and a case's options
written as rangecard's command line, by this file's own reading of the rules (a text as it is,
an integer in decimal, any other number as the repr of its float, a flag given or not).

KV_RANGECARD and KV_ATMOSPHERE name the programs (ctest sets them), KV_SOURCE_DIR the tree.
"""

import numbers
import os
import re
import subprocess

import pytest

RANGECARD = os.environ["KV_RANGECARD"]
ATMOSPHERE = os.environ["KV_ATMOSPHERE"]
SOURCE_DIR = os.environ.get("KV_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))

# rangecard's flags: given or not on its command line.
FLAGS = {"yards", "meters", "standard", "icao"}


def option_text(value):
    if isinstance(value, str):
        return value
    if isinstance(value, numbers.Integral):
        return str(int(value))
    return repr(float(value))


def command_line(options):
    """The arguments of rangecard for a dict of Python options (a flag only when True)."""
    args = []
    for name, value in options.items():
        option = "--" + name.replace("_", "-")
        if name in FLAGS:
            assert value is True, "a flag False has no command-line form"
            args.append(option)
        elif value is not None:
            # --name= with nothing after it would take the next argument as its value.
            text = option_text(value)
            args += [option, text] if text == "" else ["%s=%s" % (option, text)]
    return args


def run_rangecard(args, stdin=None, cwd=None):
    return subprocess.run([RANGECARD] + args, input=stdin, capture_output=True, cwd=cwd,
                          timeout=120)


def usage_line(stderr):
    """rangecard's one usage-error line without its program name, the option named as Python
    names it: what str() of the OptionError says."""
    match = re.fullmatch(r"rangecard: --([a-z-]+)((?: '.*')?: .*)\n", stderr.decode(), re.S)
    assert match, stderr
    return match.group(1).replace("-", "_") + match.group(2)


@pytest.fixture
def rangecard():
    return run_rangecard
