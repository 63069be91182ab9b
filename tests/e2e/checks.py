"""The tally of the end-to-end checkers: each check passes or fails with a line on stderr, and
the checker ends with the count and a status."""
import sys

failures = []
passes = 0


def check(ok, message):
    global passes
    if ok:
        passes += 1
    else:
        failures.append(message)
        print('FAIL: ' + message, file=sys.stderr)
    return ok


def finish():
    print('%d passed, %d failed' % (passes, len(failures)))
    sys.exit(1 if failures else 0)
