"""rangecard against an independent library, and its Coriolis drift against the flat-fire theory.

usage: peer_check.py RANGECARD PEER_DIR

1. The same shots through rangecard and through the peer (js-ballistics, run by
   PEER_DIR/peer_rows.mjs): ICAO air, G1 and G7, a 175 gr .308 bullet from a 1:10 barrel at
   2600 ft/s, zeroed level at 100 or 200 yards or fired at a given elevation, no wind; level,
   uphill and downhill, canted, left twist. At 300, 600 and 1000 yards along the line of sight:
   the height across it, the deflection, the spin drift, the velocity, the time, the level
   distance; per shot the zero and the stability factor.
2. The tolerances come from how closely the two agree on level shots, and must be tight enough
   to tell each shot from the same one with the look angle, the cant or the twist turned round
   or left out: each shot is also compared with those wrong peers, and each of them must fail.
3. Coriolis: rangecard's own shots with and without the earth's rotation, north and south of the
   equator, fired east, west and north, against the flat-fire estimate from its rows.
"""
import json
import math
import subprocess
import sys

RANGECARD, PEER_DIR = sys.argv[1:3]
failures = []
passes = 0

OMEGA = 7.292115e-5  # rad/s, the earth's rotation
MINUTES_PER_RADIAN = 60 * 180 / math.pi
DISTANCES = (300, 600, 1000)  # yards along the line of sight

# The bullet and rifle of every shot: a 175 gr .308 match bullet, 1:10 twist, 1.5 in sight.
BULLET = dict(velocity=2600, sight_height=1.5, diameter=0.308, length=1.24, weight=175)
BC = {'G1': 0.505, 'G7': 0.243}


def check(ok, message):
    global passes
    if ok:
        passes += 1
    else:
        failures.append(message)
        print('FAIL: ' + message, file=sys.stderr)
    return ok


def shot(drag, look=0, cant=0, twist=10, zero=0, elevation=0):
    """One shot, named as rangecard's options (and as peer_rows.mjs reads them)."""
    s = dict(BULLET, drag=drag, bc=BC[drag], look_angle=look, cant=cant, twist=twist, zero=zero)
    if not zero:
        s['elevation'] = elevation
    return s


def ours(s, step=100, extra=()):
    args = ['--icao', '--drag', s['drag'], '--bc', repr(s['bc']), '--velocity', repr(s['velocity']),
            '--sight-height', repr(s['sight_height']), '--cross-wind', '0',
            '--twist', repr(s['twist']), '--diameter', repr(s['diameter']),
            '--length', repr(s['length']), '--weight', repr(s['weight']),
            '--look-angle', repr(s['look_angle']), '--cant', repr(s['cant']),
            '--zero', repr(s['zero']), '--step', repr(step), '--to', '1000', '--format', 'json']
    if not s['zero']:
        args += ['--elevation', repr(s['elevation'])]
    done = subprocess.run([RANGECARD] + args + list(extra), capture_output=True, timeout=60)
    if done.returncode != 0:
        raise SystemExit('rangecard %s: status %d: %s' % (' '.join(args + list(extra)),
                                                          done.returncode, done.stderr.decode()))
    return json.loads(done.stdout)[0]


def peer(shots):
    """The peer's runs of the shots, rows every foot over level ground to 1000 yards."""
    done = subprocess.run(['node', 'peer_rows.mjs'], cwd=PEER_DIR, capture_output=True, timeout=120,
                          input=json.dumps([dict(s, to=1000, row_ft=1) for s in shots]).encode())
    if done.returncode != 0:
        raise SystemExit('peer_rows.mjs: status %d: %s' % (done.returncode, done.stderr.decode()))
    return json.loads(done.stdout)


def peer_at(run, look, distance):
    """The peer's row at `distance` yards along the line of sight, interpolated in that distance.

    Its rows fall by the level distance x; the distance along the line of sight is the bullet's
    position projected on it, x cos A + y sin A."""
    c, s = math.cos(math.radians(look)), math.sin(math.radians(look))
    rows = run['rows']
    target = distance * 3
    along = [r['x_ft'] * c + r['y_ft'] * s for r in rows]
    for i in range(1, len(rows)):
        if along[i] >= target:
            f = (target - along[i - 1]) / (along[i] - along[i - 1])
            a, b = rows[i - 1], rows[i]
            return {k: a[k] + f * (b[k] - a[k]) for k in a}
    raise SystemExit('the peer ends before %g yd along the line of sight' % distance)


def row_near(case, distance):
    """Our row at the first step at or past `distance`: the steps are about a yard."""
    rows = [r for r in case['rows'] if distance <= r['range_yd'] < distance + 1.5]
    if not rows:
        raise SystemExit('no row at %g yd: %s' % (distance, [r['range_yd'] for r in case['rows']]))
    return rows[0]


# ---------------------------------------------------------------------------------------------
# The tolerances, set from the level shots (G1 and G7, zeroed at 100 and at 200 yards) where the
# two differ only in how they integrate (a yard per step with a corrector against a quarter
# foot per step), in how they interpolate the drag tables, and in their ICAO air at a height.
# There the heights agreed to 0.0003 in at 300 yd, 0.001 in at 600 and 0.04 in at 1000, the
# velocities to 0.3 ft/s (2.5e-4 of it) and the times to 1e-4 s; the zeros to 0.0025 MOA.
#
# Slopes and cant add little of their own: above and below the sight the two take the air's
# density and speed of sound from slightly different fits of the same atmosphere, worth a few
# hundredths of an inch at 1000 yd.  Each tolerance has room for that and stays far below what
# a lost or reversed look angle (0.7 in at 300 yd), cant (1.9 in) or twist (0.8 in) is worth.
def tolerance(quantity, value):
    return {
        'height_in': 0.02 + 2e-4 * abs(value),  # 0.1 in at 1000 yd, for a drop of 430 in
        'deflection_in': 0.02 + 2e-4 * abs(value),
        'spin_drift_in': 0.005 + 1e-3 * abs(value),  # the same formula, on t^1.83 and SG
        'velocity_fps': 5e-4 * abs(value),  # 0.5 ft/s at 1000 yd
        'time_s': 1e-4 + 1e-4 * abs(value),
        'horizontal_yd': 0.01,
    }[quantity]


PAIRS = (('height_in', 'height_in'), ('deflection_in', 'windage_in'),
         ('spin_drift_in', 'spin_drift_in'), ('velocity_fps', 'velocity_fps'),
         ('time_s', 'time_s'), ('horizontal_yd', 'x_ft'))


def differences(s, case, run):
    """What differs beyond its tolerance between our rows and the peer's run of shot s."""
    found = []
    for distance in DISTANCES:
        row = row_near(case, distance)
        other = peer_at(run, s['look_angle'], row['range_yd'])
        for mine, theirs in PAIRS:
            value = other[theirs] / 3 if theirs == 'x_ft' else other[theirs]
            if abs(row[mine] - value) > tolerance(mine, value):
                found.append('%s at %.2f yd: ours %.4f, peer %.4f' % (mine, row['range_yd'],
                                                                      row[mine], value))
    return found


def stability(s):
    """Miller's rule by hand: 30 W / (n^2 D^3 l (1 + l^2)), times (v / 2800)^(1/3); air of
    density ratio 1."""
    n = abs(s['twist']) / s['diameter']
    l = s['length'] / s['diameter']
    return (30 * s['weight'] / (n * n * s['diameter'] ** 3 * l * (1 + l * l))
            * (s['velocity'] / 2800) ** (1 / 3))


# The shots: each with the wrong shots (the peer's view of it with one thing turned round or
# left out) that the comparison must tell from it.
SHOTS = []
for drag, zero in (('G1', 100), ('G7', 200)):
    for look in (0, 30, -30):
        s = shot(drag, look=look, zero=zero)
        wrong = [dict(s, look_angle=0), dict(s, look_angle=-look)] if look else []
        SHOTS.append((s, wrong + [dict(s, twist=-s['twist'])]))
# Canted at a given elevation, so both fire the same bore: the peer's zero search does not
# follow its own cant.
for look, cant in ((0, 10), (0, -10), (-30, 10)):
    s = shot('G7', look=look, cant=cant, elevation=6)
    SHOTS.append((s, [dict(s, cant=-cant), dict(s, cant=0)] + ([dict(s, look_angle=0)] if look else [])))
s = shot('G1', look=30, twist=-10, zero=100)
SHOTS.append((s, [dict(s, twist=10), dict(s, look_angle=-30)]))

peer_runs = peer([s for s, _ in SHOTS] + [w for _, wrong in SHOTS for w in wrong])
wrong_runs = iter(peer_runs[len(SHOTS):])
for (s, wrong), run in zip(SHOTS, peer_runs):
    name = '%s look %g cant %g twist %g %s' % (s['drag'], s['look_angle'], s['cant'], s['twist'],
                                              'zero %g yd' % s['zero'] if s['zero'] else
                                              'elevation %g MOA' % s['elevation'])
    case = ours(s)
    found = differences(s, case, run)
    check(not found, '%s: %s' % (name, '; '.join(found)))
    if s['zero']:
        check(abs(case['elevation_moa'] - run['elevation_moa']) < 0.005,
              '%s: zero %.5f MOA, peer %.5f' % (name, case['elevation_moa'], run['elevation_moa']))
    check(math.isclose(case['stability_factor'], stability(s), rel_tol=1e-9)
          and math.isclose(case['stability_factor'], run['stability_factor'], rel_tol=1e-3),
          '%s: stability %.6f, by hand %.6f, peer %.6f' % (name, case['stability_factor'],
                                                          stability(s), run['stability_factor']))
    for w in wrong:
        wrong_found = differences(w, case, next(wrong_runs))
        check(wrong_found, '%s: not told from the peer with look %g cant %g twist %g'
              % (name, w['look_angle'], w['cant'], w['twist']))


# ---------------------------------------------------------------------------------------------
# Coriolis. With the bullet's velocity mostly downrange, v ~ (vx, 0, 0) in the frame
# (downrange, up, right), -2 Omega x v is 2 Omega vx (sin(lat) to the right, cos(lat) sin(az)
# up). Without drag that drifts the bullet by 2 Omega sin(lat) * integral of x dt, the
# flat-fire estimate. Drag slows the small sideways and upward velocity that it builds up in the
# same proportion as vx, which takes off a part that grows with the range; solved to first
# order the drift is 2 Omega sin(lat) * integral of t dx = 2 Omega sin(lat) (t x - integral of
# x dt), and the same with cos(lat) sin(az) upwards.
#
# At a given elevation: zeroed, the search (run with the earth turning too) would take the
# upward drift out at the zero range, where the flat-fire estimate no longer says what it is.
# Fired east or west the sideways drift has no part from vy (cos(az) = 0); fired north there is
# no upward drift to first order.
def integrals(case):
    """Per row range: (t x - integral of x dt, integral of x dt), trapezoids over the rows."""
    out, total, last = {}, 0.0, None
    for r in case['rows']:
        x, t = r['horizontal_yd'] * 3, r['time_s']
        if last:
            total += (t - last[1]) * (x + last[0]) / 2
        last = (x, t)
        out[r['range_yd']] = (t * x - total, total)
    return out


def interpolate(rows, key, distance):
    for a, b in zip(rows, rows[1:]):
        if a['range_yd'] <= distance <= b['range_yd']:
            f = (distance - a['range_yd']) / (b['range_yd'] - a['range_yd'])
            return a[key] + f * (b[key] - a[key])
    raise SystemExit('no rows about %g yd' % distance)


# Coriolis drift against the damped estimate: within 1%, and the flat-fire one is 7 to 25 per
# cent above both (at 300 to 1000 yd), so it bounds the drift from above.
DAMPED_TOLERANCE = 0.01
level = shot('G7', twist=0, elevation=6)
plain = ours(level, step=1)
for lat, az in ((45, 90), (45, 270), (-45, 90), (-45, 270), (60, 0)):
    name = 'Coriolis at latitude %g, azimuth %g' % (lat, az)
    turning = ours(level, step=1, extra=['--latitude', str(lat), '--azimuth', str(az)])
    sideways = 2 * OMEGA * math.sin(math.radians(lat))
    upwards = 2 * OMEGA * math.cos(math.radians(lat)) * math.sin(math.radians(az))
    ints = integrals(plain)
    for distance in DISTANCES:
        damped, flat = ints[distance]
        dz = (interpolate(turning['rows'], 'deflection_in', distance)
              - interpolate(plain['rows'], 'deflection_in', distance)) / 12
        dy = (interpolate(turning['rows'], 'height_in', distance)
              - interpolate(plain['rows'], 'height_in', distance)) / 12
        for what, got, rate in (('sideways', dz, sideways), ('upward', dy, upwards)):
            if abs(rate) < 1e-9:
                # Fired north: nothing upwards beside a thousandth of the drift sideways.
                check(abs(got) < 1e-3 * abs(dz), '%s: %s %.3g ft at %d yd' % (name, what, got,
                                                                         distance))
                continue
            check(abs(got - rate * damped) <= DAMPED_TOLERANCE * abs(rate * damped)
                  and 0 < got / (rate * flat) < 1,
                  '%s: %s %.5f ft at %d yd, damped estimate %.5f, flat-fire %.5f' % (
                      name, what, got, distance, rate * damped, rate * flat))

print('%d passed, %d failed' % (passes, len(failures)))
sys.exit(1 if failures else 0)
