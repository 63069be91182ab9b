"""The interface of kovalt, path by path, against rangecard run on the same case.

- Values: every kind a keyword takes (numbers, NumPy scalars, fractions, texts with units,
  flags, None) gives the case rangecard gives for its text, in every output format.
- Errors: a bad value is an OptionError (a ValueError) saying rangecard's line; an unknown
  option or a value of no number type a TypeError; a failed computation a kovalt.Error with
  the number, place and words of rangecard's JSON.
- Batches: results in input order with failures in their place, the first failure raised with
  errors="raise", frames in and out equal to rangecard's cases file, the GIL released (a Python
  thread runs on), Ctrl-C ending a long batch at once.
- Drag tables, the search for them, help() and the stubs, the lazy import of pandas.
"""

import ast
import csv
import io
import json
import math
import os
import pickle
import pydoc
import re
import subprocess
import sys
import threading
import time
import _thread
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import kovalt
from conftest import RANGECARD, SOURCE_DIR, command_line, run_rangecard, usage_line

G7_FILE = os.path.join(SOURCE_DIR, "data", "KvG7.DAT")

# Python options and the rangecard arguments that say the same case.
SAME_CASE = [
    ({}, []),
    ({"velocity": 2600}, ["--velocity=2600"]),
    ({"velocity": 2600.5, "bc": 0.1 + 0.2}, ["--velocity=2600.5", "--bc=0.30000000000000004"]),
    ({"velocity": np.float32(2600.1)}, ["--velocity=2600.10009765625"]),
    ({"velocity": np.int64(2650), "weight": np.float64(168)}, ["--velocity=2650", "--weight=168.0"]),
    ({"cross_wind": Fraction(21, 2), "bc": Decimal("0.243")}, ["--cross-wind=10.5", "--bc=0.243"]),
    ({"velocity": "800 m/s", "sight_height": "4cm"}, ["--velocity=800 m/s", "--sight-height=4cm"]),
    ({"meters": True, "to": "1000 yd", "step": 100}, ["--meters", "--to=1000 yd", "--step=100"]),
    ({"yards": False}, ["--meters"]),  # a flag set to no is the other choice, as in a cases file
    ({"icao": False, "standard": True}, []),
    ({"icao": "yes"}, ["--icao"]),
    ({"velocity": None, "drag": "g7", "id": 'a, "b"'}, ["--drag=g7", '--id=a, "b"']),
    ({"drag_file": G7_FILE, "zero": 0}, ["--drag-file=" + G7_FILE, "--zero=0"]),
    ({"altitude": 5000, "field_temperature": "4 C", "humidity": 30},
     ["--altitude=5000", "--field-temperature=4 C", "--humidity=30"]),
    ({"look_angle": "15 deg", "cant": "60 MOA", "twist": 10, "diameter": 0.308, "length": 1.24,
      "weight": 175, "latitude": 45, "azimuth": 90},
     ["--look-angle=15 deg", "--cant=60 MOA", "--twist=10", "--diameter=0.308", "--length=1.24",
      "--weight=175", "--latitude=45", "--azimuth=90"]),
    ({"powder_sensitivity": 1.5, "powder_temperature": 20},
     ["--powder-sensitivity=1.5", "--powder-temperature=20"]),
]
FORMATS = [
    ("to_json", {}, ["--format", "json"]),
    ("to_csv", {}, ["--format", "csv"]),
    ("to_table", {}, ["--format", "table"]),
    ("to_text", {"crlf": True}, ["--format", "text", "--crlf"]),
    ("to_svg", {"width": 1000, "height": 600}, ["--format", "svg", "--size", "1000x600"]),
    ("to_html", {}, ["--format", "html"]),
    ("to_plot", {"ascii": True}, ["--format", "plot", "--ascii"]),
]


@pytest.mark.parametrize("options, args", SAME_CASE)
def test_values_give_rangecards_case(options, args):
    result = kovalt.trajectory(**options)
    for method, keywords, format_args in FORMATS:
        done = run_rangecard(args + format_args)
        assert done.returncode == 0, done.stderr
        assert getattr(result, method)(**keywords) == done.stdout.decode(), method


# Bad values: the option named in Python, rangecard's words.
BAD = [
    {"velocity": "abc"},
    {"cross_wind": "10 knots"},
    {"bc": -1},
    {"velocity": float("inf")},
    {"velocity": float("nan")},
    {"to": 1e6},
    {"humidity": 101},
    {"latitude": 40},
    {"twist": 10, "diameter": 0.308},
    {"meters": True, "yards": True},
    {"density_ratio": 0.9, "altitude": 1000},
    {"drag": "G99"},
    {"drag": "G7", "drag_file": G7_FILE},
    {"velocity": 9000, "drag": "GS"},
    {"temperature": "-500 F"},
]


@pytest.mark.parametrize("options", BAD)
def test_bad_values_are_rangecards_usage_errors(options):
    done = run_rangecard(command_line(options))
    assert done.returncode == 2 and done.stdout == b""
    with pytest.raises(kovalt.OptionError) as raised:
        kovalt.trajectory(**options)
    error = raised.value
    assert isinstance(error, ValueError)
    # A table not found names the folders searched: the package holds its own standard ones.
    shipped = os.path.join(os.path.dirname(os.path.dirname(RANGECARD)), "share", "kovalt")
    package = os.path.join(os.path.dirname(kovalt.__file__), "data")
    assert str(error) == usage_line(done.stderr).replace(shipped, package)
    assert error.option in options and error.case is None
    copy = pickle.loads(pickle.dumps(error))
    assert (str(copy), copy.option, copy.value, copy.reason) == \
        (str(error), error.option, error.value, error.reason)


@pytest.mark.parametrize("call, words", [
    (lambda: kovalt.trajectory(velocty=2600), "unexpected keyword argument 'velocty'"),
    (lambda: kovalt.trajectory(velocity=[2600]), "velocity: a number or a text, not list"),
    (lambda: kovalt.air_density_ratio(velocity=2600), "unexpected keyword argument 'velocity'"),
    (lambda: kovalt.air_density_ratio(temperature=50, field_temperature=50), "one condition"),
    (lambda: kovalt.cases([{"velocty": 1}]), "case 1 got an unexpected keyword argument"),
    (lambda: kovalt.cases([{}], jobs=2.5), "jobs: a whole number"),
])
def test_wrong_names_and_types_are_type_errors(call, words):
    with pytest.raises(TypeError, match=re.escape(words)):
        call()


# Cases whose computation fails, with the error's number and place.
FAILED = [
    ({"bc": 1e-300}, 6, 224),
    ({"velocity": 300, "to": 3000}, 6, 225),
    ({"altitude": 5000, "powder_sensitivity": 1000}, 5, 232),
]


@pytest.mark.parametrize("options, code, place", FAILED)
def test_failed_computation_is_kovalt_error(options, code, place):
    done = run_rangecard(command_line(options) + ["--format", "json"])
    assert done.returncode == 1
    expected = json.loads(done.stdout)[0]["error"]
    with pytest.raises(kovalt.Error) as raised:
        kovalt.trajectory(**options)
    error = raised.value
    assert (error.code, error.place) == (code, place) == (expected["number"], expected["place"])
    assert error.message == expected["message"]
    assert str(error) == "error %d at %d: %s" % (code, place, expected["message"])


@pytest.mark.parametrize("options", [{}, {"zero": 0, "weight": 150},
                                     {"twist": 12, "diameter": 0.308, "length": 1.2,
                                      "weight": 168, "altitude": 3000, "meters": True},
                                     {"drag": "G7", "bc": 0.223, "velocity": 2750, "zero": 100,
                                      "to": 1000, "marks": True, "point_blank": "8in",
                                      "danger_space": "1.5m", "at": 500, "target_speed": "5mph",
                                      "wind": "0:5mph@3,500yd:8mph@9", "weight": 168}])
def test_result_attributes_are_the_json_values(options):
    result = kovalt.trajectory(**options)
    case = json.loads(result.to_json())[0]
    assert result.case == case["case"] and result.id == case["id"]
    assert result.unit == case["unit"] and result.drag == case["drag"]
    assert result.elevation_moa == case["elevation_moa"]
    assert result.density_ratio == case["density_ratio"]
    assert result.temperature_f == case["temperature_f"]
    assert result.stability_factor == case.get("stability_factor")
    assert result.matched == case.get("matched")
    trials = [(t["elevation_moa"], t["height_ft"]) for t in case.get("trials", [])]
    assert [tuple(t) for t in result.trials.tolist()] == trials
    assert result.trials.dtype.names == ("elevation_moa", "height_ft")
    # A row at range 0 has no angle: NaN in the array, null in the JSON.
    rows = result.rows
    assert len(rows) == len(case["rows"])
    for name in rows.dtype.names:
        got = [None if math.isnan(v) else v for v in rows[name].tolist()]
        assert got == [row[name] for row in case["rows"]], name
    frame = result.to_pandas()
    assert list(frame.columns) == list(rows.dtype.names) and len(frame) == len(rows)
    # The findings, where the case asks for them.
    assert result.marks == case.get("marks")
    assert result.point_blank == case.get("point_blank")
    assert result.danger_space == case.get("danger_space")
    if options.get("marks"):
        found = {mark["mark"]: mark for mark in result.marks}
        assert found["zero_down"]["range_yd"] == pytest.approx(100, abs=0.05)
        assert found["mach_1"]["mach"] == pytest.approx(1, abs=1e-9)
        assert result.point_blank["near_yd"] < result.point_blank["far_yd"]


def write_cases(path, loads):
    names = sorted({name for load in loads for name in load})
    with open(path, "w", newline="") as file:
        writer = csv.writer(file)
        writer.writerow([name.replace("_", "-") for name in names])
        for load in loads:
            writer.writerow(["" if load.get(name) is None else load[name] for name in names])


LOADS = [
    {"id": "308, 168 gr", "drag": "G7", "velocity": 2650, "bc": 0.223, "weight": 168},
    {"id": "6.5 CM", "drag": "G7", "velocity": "826 m/s", "bc": 0.305, "meters": "yes"},
    {"id": "bad", "velocity": "fast"},
    {"id": "fails", "bc": 1e-300},
    {"id": "uphill", "look_angle": 20, "twist": 9, "diameter": 0.264, "length": 1.35,
     "weight": 140, "density_ratio": None},
]


@pytest.mark.parametrize("jobs", [1, 3])
def test_batch_keeps_order_failures_in_place(tmp_path, jobs):
    results = kovalt.cases(LOADS, jobs=jobs, to=600, step=100)
    assert [type(r) for r in results] == [kovalt.Result, kovalt.Result, kovalt.OptionError,
                                          kovalt.Error, kovalt.Result]
    assert [r.case for r in results] == [1, 2, 3, 4, 5]
    assert [r.id for r in results.computed] == ["308, 168 gr", "6.5 CM", "uphill"]
    assert str(results.failed[0]) == "case 3: velocity 'fast': not a number"
    # Each computed case is the case alone, its defaults as rangecard's command line.
    for load, result in zip(LOADS, results):
        if isinstance(result, kovalt.Result):
            alone = kovalt.trajectory(**load, to=600, step=100)
            assert result.elevation_moa == alone.elevation_moa
            assert result.rows.dtype == alone.rows.dtype
            assert result.rows.tobytes() == alone.rows.tobytes()
    # The long frame is rangecard's CSV of the same cases file, ranges in the batch's unit.
    cases_file = tmp_path / "loads.csv"
    write_cases(cases_file, LOADS)
    done = run_rangecard(["--cases", str(cases_file), "--to", "600", "--step", "100",
                          "--format", "csv", "-j", str(jobs)])
    assert done.returncode == 2
    lines = list(csv.reader(io.StringIO(done.stdout.decode(), newline="")))
    frame = results.to_pandas()
    assert list(frame.columns) == lines[0]
    assert len(frame) == len(lines) - 1
    for column in lines[0]:
        cells = [line[lines[0].index(column)] for line in lines[1:]]
        values = frame[column].tolist()
        if column == "id":
            assert values == cells
        else:
            assert [None if v != v else float(v) for v in values] == \
                [float(c) if c else None for c in cells], column
    # The pictures of the batch are those of the cases file.
    for method, args in [("to_svg", ["--format", "svg"]), ("to_html", ["--format", "html"])]:
        picture = run_rangecard(["--cases", str(cases_file), "--to", "600", "--step", "100"] + args)
        assert getattr(results, method)() == picture.stdout.decode(), method


def test_batch_from_frame_missing_cells_take_defaults():
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame({"velocity": [2600.0, None, 2800.0], "bc": [0.3, 0.4, np.nan],
                              "meters": [False, True, False], "id": ["a", None, "c"]})
    results = kovalt.cases(frame, jobs=2)
    listed = kovalt.cases([{"velocity": 2600.0, "bc": 0.3, "meters": False, "id": "a"},
                           {"bc": 0.4, "meters": True},
                           {"velocity": 2800.0, "meters": False, "id": "c"}], jobs=2)
    assert results.unit == listed.unit == "yards"
    assert [r.to_json() for r in results] == [r.to_json() for r in listed]
    assert results[1].unit == "meters" and results[1].id == "NONE"
    with pytest.raises(TypeError, match="column 'velocty' is no option"):
        kovalt.cases(pandas.DataFrame({"velocty": [1]}))


def test_batch_raises_first_failure_in_input_order():
    loads = [{"id": str(k)} for k in range(400)]
    loads[150] = {"velocity": "x"}
    loads[120] = {"bc": 1e-300}
    with pytest.raises(kovalt.Error) as raised:
        kovalt.cases(loads, jobs=4, errors="raise")
    assert raised.value.case == 121 and raised.value.code == 6


@pytest.mark.parametrize("call, error, words", [
    (lambda: kovalt.cases([{}], velocity="abc"), kovalt.OptionError, "velocity 'abc': not a number"),
    (lambda: kovalt.cases([{}], drag="G99"), kovalt.OptionError, "drag 'G99'"),
    (lambda: kovalt.cases([{}], jobs=0), ValueError, "jobs 0: not a whole number from 1 to 1024"),
    (lambda: kovalt.cases([{}], errors="ignore"), ValueError, "'report' or 'raise'"),
    (lambda: kovalt.trajectory().to_svg(width=100), ValueError, "from 320x240 to 10000x10000"),
])
def test_batch_and_picture_settings_are_checked(call, error, words):
    with pytest.raises(error, match=re.escape(words)):
        call()


# A batch long enough to watch: about a second on one thread, the engine's lanes included.
LONG = [{"to": 5000, "step": 1000, "id": str(k)} for k in range(6000)]


def test_batch_releases_the_gil():
    ticks = []
    stop = threading.Event()

    def count():
        n = 0
        while not stop.is_set():
            n += 1
            if n % 1000 == 0:
                ticks.append(time.perf_counter())

    counter = threading.Thread(target=count)
    counter.start()
    start = time.perf_counter()
    results = kovalt.cases(LONG, jobs=2)
    end = time.perf_counter()
    stop.set()
    counter.join()
    assert len(results.computed) == len(LONG) and end - start > 0.2
    # Held for the batch, the GIL would let the counter run only between the batch's slices:
    # it runs in most hundredths of a second of the batch.
    running = {int((t - start) / 0.01) for t in ticks if start <= t <= end}
    assert len(running) > 0.5 * (end - start) / 0.01, (len(running), end - start)


def test_ctrl_c_stops_a_batch():
    threading.Timer(0.2, _thread.interrupt_main).start()
    start = time.perf_counter()
    with pytest.raises(KeyboardInterrupt):
        kovalt.cases(LONG * 20, jobs=1)
    assert time.perf_counter() - start < 2


def read_pairs(path):
    # The file format: Mach,CD pairs, lines ended by CR LF, maybe an end-of-file mark.
    with open(path, "rb") as file:
        text = file.read().split(b"\x1a")[0].decode()
    values = [float(v) for v in re.split(r"[,\s]+", text.strip())]
    return list(zip(values[0::2], values[1::2]))


def test_drag_tables():
    pairs = read_pairs(G7_FILE)
    for table in [kovalt.DragTable.standard("g7"), kovalt.DragTable.load(G7_FILE),
                  kovalt.DragTable(pairs), kovalt.DragTable(np.array(pairs))]:
        assert len(table) == len(pairs) == 84
        assert list(zip(table.mach.tolist(), table.cd.tolist())) == pairs
    table = kovalt.DragTable(pairs)
    (m0, c0), (m1, c1) = pairs[30], pairs[31]
    between = m0 + 0.3 * (m1 - m0)
    assert table.drag_coefficient(between) == pytest.approx(c0 + 0.3 * (c1 - c0), rel=1e-14)
    # Past the last pair the last segment goes on.
    (ma, ca), (mb, cb) = pairs[-2], pairs[-1]
    assert table.drag_coefficient(mb + 1) == pytest.approx(cb + (cb - ca) / (mb - ma), rel=1e-14)
    assert table.drag_coefficient([m0, m1]).tolist() == [c0, c1]
    assert kovalt.STANDARD_DRAG_TABLES == ("G1", "G2", "G5", "G6", "G7", "G8", "GI", "GS", "RA4")
    # A curve of any length: the 90 pairs are the rule of the dialogue's file, not the library's.
    assert len(kovalt.DragTable([(k / 100, 0.2) for k in range(200)])) == 200
    with pytest.raises(kovalt.Error) as raised:
        kovalt.DragTable([(0.5, 0.2)]).drag_coefficient(1.0)
    assert (raised.value.code, raised.value.place) == (9, 215)
    with pytest.raises(ValueError, match="is none of G1, G2"):
        kovalt.DragTable.standard("G9")


def test_drag_file_in_the_working_folder_comes_first(tmp_path, monkeypatch):
    shipped = kovalt.trajectory(drag="G7")
    assert kovalt.DragTable.find("G7").source.endswith(os.path.join("kovalt", "data", "KvG7.DAT"))
    # A table of the working folder by the type's name is the one a case takes, as in rangecard.
    def scaled(factor):
        return "".join("%r,%r\r\n" % (m, cd * factor) for m, cd in read_pairs(G7_FILE))

    (tmp_path / "KvG7.DAT").write_text(scaled(1.5), newline="")
    monkeypatch.chdir(tmp_path)
    local = kovalt.trajectory(drag="G7")
    assert local.to_json() == run_rangecard(["--drag=G7", "--format", "json"],
                                            cwd=tmp_path).stdout.decode()
    assert local.elevation_moa > shipped.elevation_moa
    assert kovalt.DragTable.find("G7").source == "KvG7.DAT"
    # Changed in place, the file is read again once the tables are forgotten.
    (tmp_path / "KvG7.DAT").write_text(scaled(1.2), newline="")
    assert kovalt.trajectory(drag="G7").elevation_moa == local.elevation_moa
    kovalt.reload_drag_tables()
    assert kovalt.trajectory(drag="G7").elevation_moa != local.elevation_moa
    monkeypatch.chdir(SOURCE_DIR + "/tests")
    assert kovalt.trajectory(drag="G7").to_json() == shipped.to_json()


def rangecard_help():
    """rangecard's case options and their help, from its --help: (name, help) pairs."""
    text = run_rangecard(["--help"]).stdout.decode()
    case_part = text[text.index("The case:"):text.index("Output:")]
    return re.findall(r"^  --([a-z-]+)(?: \S+)? +(.+)$", case_part, re.M)


def test_help_and_stubs_list_every_option():
    options = rangecard_help()
    assert len(options) >= 38
    names = [name.replace("-", "_") for name, _ in options]
    assert list(kovalt.OPTIONS) == names
    doc = " ".join(pydoc.render_doc(kovalt.trajectory, renderer=pydoc.plaintext).split())
    for name, help_text in zip(names, (h for _, h in options)):
        assert name in doc and " ".join(help_text.split()) in doc, name
    stub = ast.parse(open(os.path.join(os.path.dirname(kovalt.__file__), "__init__.pyi")).read())
    functions = {f.name: f for f in stub.body if isinstance(f, ast.FunctionDef)}
    assert [a.arg for a in functions["trajectory"].args.kwonlyargs] == names
    assert [a.arg for a in functions["cases"].args.kwonlyargs] == ["jobs", "errors"] + names
    field = [a.arg for a in functions["air_density_ratio"].args.kwonlyargs]
    assert field == ["temperature", "altitude", "field_temperature", "sea_level_pressure",
                     "station_pressure", "humidity", "standard_temperature",
                     "standard_pressure", "standard_humidity"]


def test_pandas_is_imported_only_for_a_frame():
    script = ("import sys, kovalt; r = kovalt.trajectory(); rows = r.rows; "
              "assert 'pandas' not in sys.modules; r.to_pandas(); "
              "assert 'pandas' in sys.modules; print('ok')")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, timeout=60)
    assert done.stdout == b"ok\n", done.stderr
