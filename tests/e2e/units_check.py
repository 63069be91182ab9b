"""rangecard's units, dope table and profiles. Arguments: rangecard, a work folder."""
import csv
import io
import json
import os
import pty
import random
import re
import subprocess
import sys

from checks import check, finish

RANGECARD, WORK = sys.argv[1:3]

# What a metric column is in its imperial counterpart, from the definitions of the units.
FOOT = 0.3048
JOULE_PER_FTLB = 0.3048 * 0.45359237 * 9.80665
BACK = {
    "height_cm": ("height_in", 1 / 2.54), "deflection_cm": ("deflection_in", 1 / 2.54),
    "velocity_mps": ("velocity_fps", 1 / FOOT), "vx_mps": ("vx_fps", 1 / FOOT),
    "vy_mps": ("vy_fps", 1 / FOOT), "vz_mps": ("vz_fps", 1 / FOOT),
    "energy_j": ("energy_ftlb", 1 / JOULE_PER_FTLB), "spin_drift_cm": ("spin_drift_in", 1 / 2.54),
}


def run(args, stdin=None, status=0):
    done = subprocess.run([RANGECARD] + args, input=stdin, capture_output=True, timeout=120)
    check(done.returncode == status, "rangecard %s: status %d, not %d: %s" %
          (args, done.returncode, status, done.stderr[:300]))
    return done


def write(name, text):
    path = os.path.join(WORK, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def random_case(rng):
    """A case whose every value carries its unit, so that it means the same in either system."""
    case = ["--meters" if rng.random() < 0.5 else "--yards",
            "--drag", rng.choice(["G1", "G7", "G2", "G8"]),
            "--velocity", rng.choice(["%d fps" % rng.randint(1500, 3500),
                                      "%d m/s" % rng.randint(450, 1050)]),
            "--bc", "%.3f" % rng.uniform(0.15, 0.7),
            "--sight-height", rng.choice(["%.2f in" % rng.uniform(0.5, 3), "%.1f cm" % rng.uniform(2, 7)]),
            "--cross-wind", rng.choice(["%.1f mph" % rng.uniform(-20, 20), "%.1f m/s" % rng.uniform(-8, 8)]),
            "--to", rng.choice(["500", "800", "1000"]), "--step", rng.choice(["50", "100"]),
            "--zero", rng.choice(["0", "100", "200"]), "--temperature", "%.0f F" % rng.uniform(0, 100)]
    twist = rng.random() < 0.2
    if twist or rng.random() < 0.5:
        case += ["--weight", rng.choice(["%d gr" % rng.randint(50, 250), "%.1f g" % rng.uniform(3, 16)])]
    if rng.random() < 0.3:
        case += ["--range-wind", "%.1f mph" % rng.uniform(-10, 10)]
    if rng.random() < 0.2:
        case += ["--look-angle", "%.1f" % rng.uniform(-20, 20)]
    if twist:
        case += ["--twist", "10 in", "--diameter", "0.308 in", "--length", "1.2 in"]
    if rng.random() < 0.3:
        case += ["--altitude", "%d ft" % rng.randint(0, 8000), "--field-temperature", "%d F" % rng.randint(0, 90)]
    return case


def csv_of(text):
    return list(csv.DictReader(io.StringIO(text)))


def metric_reads_back():
    rng = random.Random(20)
    compared = 0
    for k in range(100):
        case = random_case(rng)
        imperial = run(case + ["--format", "csv"]).stdout.decode()
        said = run(case + ["--format", "csv", "--units", "imperial"]).stdout.decode()
        check(said == imperial, "case %d: --units imperial is not today's CSV" % k)
        metric = run(case + ["--format", "csv", "--units", "metric"]).stdout.decode()
        i_rows, m_rows = csv_of(imperial), csv_of(metric)
        if not check(len(i_rows) == len(m_rows) and i_rows, "case %d: %d rows, %d metric" %
                     (k, len(i_rows), len(m_rows))):
            continue
        for mk in m_rows[0]:
            check(not re.search(r"_(in|fps|ftlb|mph|gr|yd)$", mk) or mk.startswith("range_") or
                  mk.startswith("horizontal_"), "case %d: an imperial column %s" % (k, mk))
        for i_row, m_row in zip(i_rows, m_rows):
            for mk, mv in m_row.items():
                ik, factor = BACK.get(mk, (mk, 1.0))
                iv = i_row[ik]
                if not check((mv == "") == (iv == ""), "case %d %s: %r and %r" % (k, mk, mv, iv)):
                    continue
                if mv == "" or mk in ("case", "id"):
                    continue
                back, want = float(mv) * factor, float(iv)
                compared += 1
                check(abs(back - want) <= 1e-12 * abs(want),
                      "case %d %s: %r back to %r, imperial %r" % (k, mk, mv, back, want))
    check(compared > 10000, "only %d values compared" % compared)


def today_kept():
    """Without a unit option every format is today's; --units imperial is the same bytes."""
    rng = random.Random(7)
    for k in range(10):
        case = random_case(rng)
        for fmt in ("table", "text", "csv", "json", "jsonl", "svg", "html", "plot"):
            plain = run(case + ["--format", fmt]).stdout
            said = run(case + ["--format", fmt, "--units", "imperial"]).stdout
            check(plain == said, "case %d --format %s: --units imperial changes it" % (k, fmt))


def metric_example():
    args = ["--meters", "--velocity", "792m/s", "--sight-height", "4cm", "--cross-wind", "4m/s",
            "--weight", "11.34g", "--format", "html", "--units", "metric"]
    page = run(args).stdout.decode()
    for imperial in ("ft/s", "inches", "(in)", ">in<", " in<", "mph", "yard", ">yd<", " gr<",
                     "ft\u00b7lb", "\u00b0F"):
        check(imperial not in page, "the metric card shows %r" % imperial)
    for metric in ("792 m/s", "4 cm", "4 m/s", "11.3 g", ">J<", "(cm)"):
        check(metric in page, "the metric card lacks %r" % metric)
    # Bare numbers are metric too: the same card.
    bare = ["--units", "metric", "--velocity", "792", "--sight-height", "4", "--cross-wind", "4",
            "--weight", "11.34", "--format", "html"]
    check(run(bare).stdout.decode() == page, "bare metric numbers are not the units written")


def on_terminal(args):
    """rangecard's standard output on a terminal (a pty): what it shows."""
    controller, terminal = pty.openpty()
    process = subprocess.Popen([RANGECARD] + args, stdin=subprocess.DEVNULL, stdout=terminal,
                               stderr=subprocess.PIPE)
    os.close(terminal)
    shown = b""
    while True:
        try:
            data = os.read(controller, 65536)
        except OSError:
            break
        if not data:
            break
        shown += data
    process.wait(timeout=60)
    os.close(controller)
    return process.returncode, shown.replace(b"\r\n", b"\n")


def default_formats():
    dope = run(["--format", "dope"]).stdout
    status, shown = on_terminal([])
    check(status == 0 and shown == dope, "on a terminal the default is not the dope table")
    check(run([]).stdout == run(["--format", "table"]).stdout, "in a pipe the default is not table")
    out = os.path.join(WORK, "out.txt")
    status, shown = on_terminal(["-o", out])
    check(status == 0 and shown == b"" and open(out, "rb").read() == run(["--format", "table"]).stdout,
          "-o from a terminal is not table")
    lines = dope.decode().splitlines()
    check(all(len(l) <= 80 and l.isascii() for l in lines), "the dope table is not 80 ASCII columns")
    # By hand for the start-up case at 500 yards: 48.58 in low at 18000 in is 9.28 MOA or
    # 2.70 mil to dial up; at a quarter minute a click, 37.1 clicks: 37.
    row = run(["--format", "dope", "--click", "1/4moa", "--height-unit", "moa"]).stdout.decode()
    last = row.splitlines()[-1].split()
    check(last[:3] == ["500", "9.28", "37"], "dope at 500 yards: %s" % last)
    last = run(["--format", "dope"]).stdout.decode().splitlines()[-1].split()
    check(last[:3] == ["500", "9.28", "2.70"], "dope at 500 yards: %s" % last)


def profiles():
    rifle = write("rifle.toml", "# a rifle and its scope\n[rifle]\nsight-height = 1.7\nzero = 100\n"
                  "click = 1/4moa\n[load]\ndrag = G7\nbc = 0.243\nvelocity = \"2650 ft/s\"\n"
                  "weight = 175\nid = \"308 175\"\n")
    load = write("load.toml", "velocity = 2600\nbc = 0.25\n")
    today = write("today.toml", "[conditions]\ncross-wind = \"6 mph\"\ntemperature = 40\nmeters\n"
                  "format = csv\n")
    same = ["--drag", "G7", "--sight-height", "1.7", "--zero", "100", "--weight", "175",
            "--id", "308 175", "--cross-wind", "6 mph", "--temperature", "40", "--meters"]
    stacked = run(["--profile", rifle, "--profile", load, "--profile", today]).stdout
    check(stacked == run(same + ["--bc", "0.25", "--velocity", "2600", "--format", "csv"]).stdout,
          "profiles do not stack, the later over the earlier")
    over = run(["--profile", rifle, "--profile", load, "--profile", today, "--bc", "0.3",
                "--yards", "--format", "json"]).stdout
    want = run(same[:-1] + ["--bc", "0.3", "--velocity", "2600", "--yards", "--format", "json"]).stdout
    check(over == want, "the command line does not override the profiles")
    # A saved profile gives the same case, its bare numbers written with their units, so that
    # it reads the same under either system.
    saved = os.path.join(WORK, "saved.toml")
    case = ["--profile", rifle, "--profile", load, "--velocity-unit", "m/s", "--to", "300"]
    run(case + ["--save-profile", saved, "--format", "jsonl"])
    text = open(saved).read()
    for line in ("velocity = \"2600 fps\"", "to = \"300 yd\"", "click = 1/4moa",
                 "velocity-unit = m/s", "id = \"308 175\"", "sight-height = \"1.7 in\""):
        check(line in text.splitlines(), "the saved profile lacks %r: %s" % (line, text))
    check(run(["--profile", saved, "--format", "jsonl"]).stdout ==
          run(case + ["--format", "jsonl"]).stdout, "a saved profile does not give the same case")
    shown = ["--format", "csv", "--velocity-unit", "ft/s", "--height-unit", "in", "--energy-unit",
             "ft-lb"]
    check(run(["--profile", saved, "--units", "metric"] + shown).stdout ==
          run(case[:4] + case[6:] + shown).stdout,
          "a saved profile means another case under --units metric")
    for body, line, key in (("zero = 100\nvelcity = 2600\n", 2, "velcity"),
                            ("[x]\n\nzero-hieght = 1\n", 3, "zero-hieght")):
        bad = write("bad.toml", body)
        done = run(["--profile", bad], status=2)
        check(done.stdout == b"" and done.stderr.decode() ==
              "rangecard: %s:%d: '%s' is not an option of rangecard\n" % (bad, line, key),
              "a bad key: %r" % done.stderr)
    bad = write("value.toml", "sight-height = 1.7\nvelocity = fast\n")
    done = run(["--profile", bad], status=2)
    check(done.stderr.decode() == "rangecard: %s:2: velocity 'fast': not a number\n" % bad,
          "a bad value: %r" % done.stderr)


metric_reads_back()
today_kept()
metric_example()
default_formats()
profiles()
finish()
