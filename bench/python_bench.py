#!/usr/bin/env python3
"""Speed of the Python package against the same work in C++ and in rangecard.

usage: python3 bench/python_bench.py BUILD_DIR [CASES] [ROUNDS]   (CASES 10000, ROUNDS 5)
       (run it with the interpreter the package was built for)

- One default case (rangecard's start-up case: G1, zeroed at 200 yards, to 500): the time of
  kovalt.trajectory() and of kovalt.trajectory().rows, against compute_texts of the same
  texts in C++ in the same process (kovalt._kovalt.seconds_per_case); the medians of ROUNDS
  rounds of 2000 calls each, the three measured in turn in every round. The difference is
  the binding's cost: converting the options, the GIL, the Result, the rows array.
- A G7 case to 2000 m, every 100 m, with a zero at 100 m: kovalt.trajectory() alone.
- CASES default cases (each its own id), through kovalt.cases and through rangecard --cases
  from a CSV file (CSV to /dev/null), at 1, 2, 4, 8 jobs and every core, the best of 3 runs
  each, in turn: cases per second and their ratio.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time


def median_us(seconds):
    return "%.1f us" % (statistics.median(seconds) * 1e6)


def per_call(function, calls):
    start = time.perf_counter()
    for _ in range(calls):
        function()
    return (time.perf_counter() - start) / calls


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    sys.path.insert(0, os.path.join(build, "python"))
    import kovalt
    from kovalt import _kovalt

    rangecard = os.path.join(build, "bin", "rangecard")
    calls = 2000
    cpp, python, with_rows = [], [], []
    for _ in range(rounds):
        cpp.append(_kovalt.seconds_per_case({}, calls))
        python.append(per_call(kovalt.trajectory, calls))
        with_rows.append(per_call(lambda: kovalt.trajectory().rows, calls))
    print("one default case (medians of %d rounds of %d calls):" % (rounds, calls))
    print("  C++ compute_texts              %s" % median_us(cpp))
    print("  kovalt.trajectory()            %s (+%s)" % (
        median_us(python), median_us([p - c for p, c in zip(python, cpp)])))
    print("  kovalt.trajectory().rows       %s (+%s)" % (
        median_us(with_rows), median_us([p - c for p, c in zip(with_rows, cpp)])))

    long_case = dict(drag="G7", bc=0.243, velocity=2700, meters=True, to=2000, step=100, zero=100)
    times = [per_call(lambda: kovalt.trajectory(**long_case), 200) for _ in range(rounds)]
    print("G7 to 2000 m every 100 m, zeroed at 100 m: kovalt.trajectory() %s"
          % median_us(times))

    loads = [{"id": "case %d" % k} for k in range(1, cases + 1)]
    with tempfile.TemporaryDirectory() as work:
        cases_file = os.path.join(work, "cases.csv")
        with open(cases_file, "w") as file:
            file.write("id\n" + "".join("case %d\n" % k for k in range(1, cases + 1)))
        print("%d default cases (best of 3):" % cases)
        for jobs in sorted({1, 2, 4, 8, os.cpu_count() or 1}):
            python_best = card_best = float("inf")
            for _ in range(3):
                start = time.perf_counter()
                results = kovalt.cases(loads, jobs=jobs)
                python_best = min(python_best, time.perf_counter() - start)
                assert len(results.computed) == cases
                del results
                start = time.perf_counter()
                subprocess.run([rangecard, "--cases", cases_file, "--format", "csv", "-j",
                                str(jobs)], check=True, stdout=subprocess.DEVNULL)
                card_best = min(card_best, time.perf_counter() - start)
            print("  -j %2d: kovalt.cases %7.0f cases/s, rangecard %7.0f cases/s, ratio %.2f"
                  % (jobs, cases / python_best, cases / card_best, card_best / python_best))


if __name__ == "__main__":
    main()
