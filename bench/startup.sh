#!/usr/bin/env bash
# Start-up time and peak memory of Kovalt.
#
# usage: bench/startup.sh BUILD_DIR [RUNS]     (RUNS defaults to 50)
#
# Time to the first prompt: each run starts BUILD_DIR/bin/Kovalt with a pipe as standard input
# that stays open, reads its output until "ENTER DRAG TYPE [ G1 ] ? " has arrived, then closes
# the pipe; the program must then end with status 0. Its output goes to a pseudo-terminal: on
# a pipe the program writes a transcript row only once the row is complete, which the prompt
# row is not before its answer. A second figure has the output on a pipe too and stops the
# clock when the rows before the prompt arrive: they are flushed as the program starts waiting
# for its first key.
# Peak memory: the largest resident set of the program (VmHWM in /proc/PID/status), read while
# it waits at the first prompt, and after a whole default case while it waits at RUN ANOTHER
# CASE; with /usr/bin/time present (Debian package "time") its figure for a whole default case
# answered from a file is shown too.
# Prints the median and the maximum of each, against the targets of 5 ms and 4 MiB.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [RUNS]" >&2
  exit 2
fi
kovalt=$(cd "$1" && pwd)/bin/Kovalt
runs=${2:-50}
if [[ ! -x $kovalt ]]; then
  echo "$0: no executable $kovalt" >&2
  exit 2
fi
if ! command -v python3 >/dev/null; then
  echo "$0: needs python3 for the timing harness" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cwd"  # an empty working folder: nothing there for the program to find
# The 16 questions of the default case and the hard-copy question, then N: no more cases.
{ for ((k = 0; k < 17; k++)); do echo; done; echo N; } >"$work/default.in"

python3 - "$kovalt" "$runs" "$work" <<'PY'
import fcntl, os, re, statistics, struct, subprocess, sys, termios, time

kovalt, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
cwd = os.path.join(work, "cwd")
PROMPT = b"ENTER DRAG TYPE [ G1 ] ? "
LIST_ROW = b"  (G1, G2, G5, G6, G7, G8, GI, GS, GL, RA4)\n"  # the row before it
# The last rows flushed when the program waits at RUN ANOTHER CASE after a case.
HARD_COPY_ROWS = b"ENTER Y FOR YES, N FOR NO: [ N ] ? \n\n\n"
ESCAPES = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b[@-Z\\-_]")

def fail(text):
    print(f"startup.sh: {text}", file=sys.stderr)
    sys.exit(1)

def read_some(fd):
    try:
        return os.read(fd, 65536)
    except OSError:  # a pseudo-terminal whose other end has closed
        return b""

def peak_kb(pid):
    """VmHWM of a live process: the peak resident set of the program itself. (The rusage of
    wait4 would also count the harness, whose copy the child is until it executes Kovalt.)"""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    fail("no VmHWM in /proc/PID/status")

def run(on_terminal, answers, ready):
    """Starts Kovalt on a pipe holding `answers` that stays open, reads its output until
    ready(output) holds, then closes the pipe. Milliseconds until then, and the peak resident
    set in kB at that moment."""
    if on_terminal:
        out_fd, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    else:
        out_fd, slave = os.pipe()
    start = time.perf_counter()
    p = subprocess.Popen([kovalt], stdin=subprocess.PIPE, stdout=slave,
                         stderr=subprocess.DEVNULL, cwd=cwd)
    os.close(slave)
    if answers:
        p.stdin.write(answers)
        p.stdin.flush()
    seen = b""
    while not ready(seen):
        chunk = read_some(out_fd)
        if not chunk:
            fail(f"output ended before it was ready: {seen[-200:]!r}")
        seen += chunk
    elapsed = (time.perf_counter() - start) * 1000
    peak = peak_kb(p.pid)
    p.stdin.close()  # the end of the answers: the program ends cleanly
    while read_some(out_fd):
        pass
    os.close(out_fd)
    code = p.wait()
    if code != 0:
        fail(f"exit status {code} after the input closed")
    return elapsed, peak

def first_prompt(on_terminal):
    if on_terminal:
        return run(True, b"", lambda seen: PROMPT in ESCAPES.sub(b"", seen))
    return run(False, b"", lambda seen: seen.endswith(LIST_ROW))

def whole_case():
    """Peak resident set in kB after a whole default case, waiting at RUN ANOTHER CASE."""
    with open(os.path.join(work, "default.in"), "rb") as f:
        answers = b"".join(f.readlines()[:-1])  # all but the last N
    return run(False, answers, lambda seen: seen.endswith(HARD_COPY_ROWS))[1]

def time_v_peak():
    """The peak of a whole default case as /usr/bin/time -v reports it, in kB, or None."""
    if not os.access("/usr/bin/time", os.X_OK):
        return None
    with open(os.path.join(work, "default.in"), "rb") as answers:
        r = subprocess.run(["/usr/bin/time", "-v", kovalt], stdin=answers, cwd=cwd, text=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for line in r.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    return None

def verdict(ok):
    return "met" if ok else "NOT met"

first_prompt(True)  # once unmeasured: the executable and its libraries into the page cache
print(f"{runs} runs of {kovalt}")
peaks = []
for on_terminal, where in ((True, "terminal"), (False, "transcript")):
    times, kb = zip(*(first_prompt(on_terminal) for _ in range(runs)))
    median, worst = statistics.median(times), max(times)
    what = "first prompt" if on_terminal else "ready"
    print(f"{what + ', ' + where + ':':32s} median {median:6.2f} ms   max {worst:6.2f} ms"
          f"   (target 5 ms: {verdict(median <= 5)})")
    peaks.append((f"peak at the prompt, {where}:", kb))
peaks.append(("peak after the default case:", [whole_case() for _ in range(max(runs // 5, 3))]))
for label, kb in peaks:
    print(f"{label:32s} median {statistics.median(kb) / 1024:5.2f} MiB   max {max(kb) / 1024:5.2f} MiB"
          f" ({max(kb)} kB)   (target under 4 MiB: {verdict(max(kb) < 4096)})")
kb = time_v_peak()
if kb is not None:
    print(f"/usr/bin/time -v, default case: maximum resident set {kb / 1024:.2f} MiB ({kb} kB)")
PY
