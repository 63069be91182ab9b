"""The package against the programs, on random cases.

- 1000 random cases, of every kind of option and value (floats, whole numbers, NumPy scalars,
  texts with units; field conditions, every effect beyond a level shot; now and then a bad
  value or a case whose computation fails): kovalt.trajectory(**case).to_json() is rangecard's
  --format json of the same options on its command line, byte for byte; .rows holds the
  numbers of its --format csv, bit for bit, under the same column names; a bad value is an
  OptionError saying rangecard's line, a failed case a kovalt.Error with its JSON's error.
- 500 random field conditions: air_density_ratio() shows as the atmosphere dialogue shows its
  ratio for the same answers, and is bit for bit the ratio rangecard computes a case with.
"""

import concurrent.futures
import csv
import io
import json
import math
import random
import re
import struct
import subprocess

import numpy as np

import kovalt
from conftest import ATMOSPHERE, command_line, option_text, run_rangecard, usage_line

CASES = 1000
FIELDS = 500
DRAGS = ["G1", "G2", "G5", "G6", "G7", "G8", "GI", "GS", "RA4", "g7", "ra4"]
IDS = ["308 Win, 168 gr", "6.5 CM \"140\"", "load A-7", "Größe", "x" * 40]
METERS_PER_FOOT = 0.3048
DEGREES_PER_MIL = 180 / math.pi / 1000


def value(rng, low, high, units=None):
    """A random value from low to high in the option's own unit: a float, a whole number, a
    NumPy scalar, or a text, bare or with one of `units` (a name and the value in it)."""
    v = rng.uniform(low, high)
    kind = rng.random()
    if kind < 0.4:
        return v
    if kind < 0.5:
        return round(v)
    if kind < 0.6:
        return rng.choice([np.float64, np.float32])(v)
    if kind < 0.65:
        return np.int64(round(v))
    form = rng.choice(["%.6g", "%.3f", "%.4e", "%g"])
    if units and kind < 0.9:
        unit, convert = rng.choice(list(units.items()))
        return (form % convert(v)) + rng.choice(["", " "]) + unit
    return form % v


def random_case(rng):
    case = {}

    def maybe(p, name, make):
        if rng.random() < p:
            case[name] = make()

    meters = rng.random() < 0.25
    if meters:
        case["meters"] = True
    elif rng.random() < 0.1:
        case["yards"] = True
    if rng.random() < 0.25:
        case["icao"] = True
    elif rng.random() < 0.1:
        case["standard"] = True
    maybe(0.5, "drag", lambda: rng.choice(DRAGS))
    maybe(0.3, "id", lambda: rng.choice(IDS))
    maybe(0.8, "velocity", lambda: value(rng, 1500, 3600, {"m/s": lambda v: v * METERS_PER_FOOT,
                                                         "fps": lambda v: v,
                                                         "ft/s": lambda v: v}))
    maybe(0.7, "bc", lambda: value(rng, 0.15, 0.8))
    maybe(0.4, "sight_height", lambda: value(rng, 0.5, 3, {"cm": lambda v: v * 2.54,
                                                          "mm": lambda v: v * 25.4}))
    maybe(0.2, "elevation", lambda: value(rng, -5, 30))
    field = rng.random() < 0.25
    if not field:
        maybe(0.3, "density_ratio", lambda: value(rng, 0.7, 1.15))
    maybe(0.3, "temperature", lambda: value(rng, -10, 100, {"C": lambda f: (f - 32) / 1.8,
                                                           "F": lambda f: f}))
    other = {"m": lambda d: d * 0.9144} if not meters else {"yd": lambda d: d / 0.9144}
    step = rng.choice([10, 25, 50, 100])
    case["step"] = rng.choice([step, float(step), "%d" % step])
    case["to"] = rng.choice([step * rng.randint(2, 30), value(rng, 2 * step, 1500, other)])
    maybe(0.5, "range_wind", lambda: value(rng, -15, 15, {"km/h": lambda w: w * 1.609344,
                                                         "m/s": lambda w: w * 0.44704}))
    maybe(0.6, "cross_wind", lambda: value(rng, -25, 25, {"km/h": lambda w: w * 1.609344}))
    maybe(0.5, "zero", lambda: rng.choice([0, 50, 100, 200, 300, value(rng, 50, 300, other)]))
    maybe(0.2, "zero_height", lambda: value(rng, -3, 3, {"cm": lambda v: v * 2.54}))
    maybe(0.3, "weight", lambda: value(rng, 40, 300, {"g": lambda w: w * 0.06479891}))
    if field:
        maybe(0.7, "altitude", lambda: value(rng, -500, 9000, {"m": lambda a: a * METERS_PER_FOOT}))
        maybe(0.5, "field_temperature", lambda: value(rng, -10, 105, {"C": lambda f: (f - 32) / 1.8}))
        maybe(0.4, "sea_level_pressure", lambda: value(rng, 28.5, 31, {"hPa": lambda p: p * 33.8639}))
        maybe(0.3, "station_pressure", lambda: value(rng, 20, 31))
        maybe(0.5, "humidity", lambda: value(rng, 0, 100))
        maybe(0.2, "standard_temperature", lambda: value(rng, 50, 70))
        maybe(0.2, "standard_pressure", lambda: value(rng, 29.4, 30.1))
        maybe(0.2, "standard_humidity", lambda: value(rng, 0, 100))
        if not any(name in case for name in FIELD_ORDER):
            case["altitude"] = value(rng, 0, 5000)
    angles = {"MOA": lambda a: a * 60, "mil": lambda a: a / DEGREES_PER_MIL, "deg": lambda a: a}
    maybe(0.15, "look_angle", lambda: value(rng, -30, 30, angles))
    maybe(0.1, "cant", lambda: value(rng, -20, 20, angles))
    if rng.random() < 0.1:
        case["latitude"] = value(rng, -80, 80)
        case["azimuth"] = value(rng, 0, 360)
    if rng.random() < 0.15:
        case["twist"] = value(rng, 7, 14, {"cm": lambda t: t * 2.54}) if rng.random() < 0.8 \
            else -rng.uniform(7, 14)
        case["diameter"] = value(rng, 0.22, 0.34)
        case["length"] = value(rng, 0.8, 1.6)
        case.setdefault("weight", value(rng, 50, 250))
    if rng.random() < 0.1:
        case["powder_sensitivity"] = value(rng, -2, 3, {"m/s/C": lambda s: s * METERS_PER_FOOT * 1.8})
        maybe(0.5, "powder_temperature", lambda: value(rng, 0, 100))
        maybe(0.5, "velocity_temperature", lambda: value(rng, 30, 90))
    # Now and then a bad value, or one whose computation fails.
    if rng.random() < 0.05:
        name = rng.choice(["velocity", "bc", "to", "cross_wind", "humidity", "look_angle"])
        case[name] = rng.choice(["abc", "12 furlongs", -1, "", "1e999", "--1"])
    elif rng.random() < 0.02:
        case["bc"] = 1e-300
    return case


def bits(number):
    return struct.pack("<d", number)


def compare_case(case, json_run, csv_run):
    """What differs between the package and rangecard for one case: a list of texts."""
    try:
        result = kovalt.trajectory(**case)
    except kovalt.OptionError as error:
        if json_run.returncode != 2 or json_run.stdout:
            return ["an OptionError (%s), rangecard status %d" % (error, json_run.returncode)]
        expected = usage_line(json_run.stderr)
        return [] if str(error) == expected else ["message %r, rangecard %r" % (str(error), expected)]
    except kovalt.Error as error:
        if json_run.returncode != 1:
            return ["a kovalt.Error (%s), rangecard status %d" % (error, json_run.returncode)]
        expected = json.loads(json_run.stdout)[0]["error"]
        got = {"number": error.code, "place": error.place, "message": error.message}
        return [] if got == expected else ["error %r, rangecard %r" % (got, expected)]
    problems = []
    if json_run.returncode != 0:
        return ["computed, rangecard status %d: %r" % (json_run.returncode, json_run.stderr)]
    if result.to_json() != json_run.stdout.decode():
        problems.append("JSON differs: %r against %r" % (result.to_json()[:300], json_run.stdout[:300]))
    lines = list(csv.reader(io.StringIO(csv_run.stdout.decode(), newline="")))
    header, lines = lines[0], lines[1:]
    names = result.rows.dtype.names
    if header[:2] != ["case", "id"] or tuple(header[2:]) != names:
        return problems + ["columns %r, CSV %r" % (names, header)]
    if len(lines) != len(result.rows):
        return problems + ["%d rows, CSV %d" % (len(result.rows), len(lines))]
    for line, row in zip(lines, result.rows):
        for name, cell in zip(names, line[2:]):
            got = float(row[name])
            if (math.isnan(got) and cell != "") or (not math.isnan(got) and bits(got) != bits(float(cell))):
                problems.append("%s %r, CSV %r" % (name, got, cell))
    return problems


def test_random_cases_equal_rangecard():
    rng = random.Random(20260322)
    cases = [random_case(rng) for _ in range(CASES)]

    def run(case):
        args = command_line(case)
        return run_rangecard(args + ["--format", "json"]), run_rangecard(args + ["--format", "csv"])

    kinds = {"computed": 0, "bad": 0, "failed": 0}
    problems = []
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for k, (case, (json_run, csv_run)) in enumerate(zip(cases, pool.map(run, cases))):
            kinds[{0: "computed", 1: "failed", 2: "bad"}.get(json_run.returncode, "computed")] += 1
            for problem in compare_case(case, json_run, csv_run):
                problems.append("case %d %s: %s" % (k, command_line(case), problem))
    assert not problems, "\n".join(problems[:10])
    # Enough of each kind for the comparison to say something.
    assert kinds["computed"] >= CASES * 3 // 4 and kinds["bad"] >= 10 and kinds["failed"] >= 5, kinds


# The answers of the atmosphere dialogue, in its order.
FIELD_ORDER = ["standard_temperature", "standard_pressure", "standard_humidity", "altitude",
               "field_temperature", "sea_level_pressure", "station_pressure", "humidity"]
FIELD_RANGES = {"standard_temperature": (50, 70), "standard_pressure": (29.4, 30.1),
                "standard_humidity": (0, 100), "altitude": (-500, 9000),
                "field_temperature": (-10, 105), "sea_level_pressure": (28.5, 31),
                "station_pressure": (20, 31), "humidity": (0, 100)}


def random_field(rng):
    # Numbers only: the dialogue takes no units. Each answer left at its default now and then.
    field = {}
    for name in FIELD_ORDER:
        if rng.random() < 0.6:
            low, high = FIELD_RANGES[name]
            v = rng.uniform(low, high)
            field[name] = rng.choice([v, round(v, 2), round(v), np.float32(v), np.float64(v)])
    return field


def test_air_density_ratio_equals_atmosphere():
    rng = random.Random(20260323)
    fields = [random_field(rng) for _ in range(FIELDS)]

    def run(field):
        answers = "".join(option_text(field[name]) + "\n" if name in field else "\n"
                          for name in FIELD_ORDER) + "N\n"
        dialogue = subprocess.run([ATMOSPHERE], input=answers.encode(), capture_output=True,
                                  timeout=30)
        args = command_line(field) if field else ["--altitude=0"]
        return dialogue, run_rangecard(args + ["--format", "jsonl", "--to", "100"])

    problems = []
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for field, (dialogue, card) in zip(fields, pool.map(run, fields)):
            given = dict(field)
            if "field_temperature" in given and rng.random() < 0.5:
                given["temperature"] = given.pop("field_temperature")
            ratio = kovalt.air_density_ratio(**given)
            shown = re.search(r"AIR DENSITY RATIO = +([0-9.]+)", dialogue.stdout.decode())
            exact = json.loads(card.stdout)["density_ratio"]
            if not shown or "%.5f" % ratio != shown.group(1) or bits(ratio) != bits(exact):
                problems.append("%r: %r, atmosphere %s, rangecard %r"
                                % (field, ratio, shown and shown.group(1), exact))
    assert not problems, "\n".join(problems[:10])
