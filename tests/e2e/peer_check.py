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
   equator, fired east, west and north, against the estimates from its rows: the flat-fire one
   and the one with the drag on the drift's own velocity.
"""
import json
import math
import subprocess
import sys

from checks import check, finish

RANGECARD, PEER_DIR = sys.argv[1:3]

OMEGA = 7.292115e-5  # rad/s, the earth's rotation
MINUTES_PER_RADIAN = 60 * 180 / math.pi
DISTANCES = (300, 600, 1000)  # yards along the line of sight

# The bullet and rifle of every shot: a 175 gr .308 match bullet, 1:10 twist, 1.5 in sight.
BULLET = dict(velocity=2600, sight_height=1.5, diameter=0.308, length=1.24, weight=175)
BC = {'G1': 0.505, 'G7': 0.243}



def shot(drag, look=0, cant=0, twist=10, zero=0, elevation=0):
    """One shot, named as rangecard's options (and as peer_rows.mjs reads them)."""
    s = dict(BULLET, drag=drag, bc=BC[drag], look_angle=look, cant=cant, twist=twist, zero=zero)
    if not zero:
        s['elevation'] = elevation
    return s


def ours(s, step=100, extra=()):
    args = ['--icao', '--drag', s['drag'], '--bc', repr(s['bc']), '--velocity', repr(s['velocity']),
            '--sight-height', repr(s['sight_height']), '--cross-wind', '0',
            '--look-angle', repr(s['look_angle']), '--cant', repr(s['cant']),
            '--zero', repr(s['zero']), '--step', repr(step), '--to', '1000', '--format', 'json']
    if s['twist']:
        args += ['--twist', repr(s['twist']), '--diameter', repr(s['diameter']),
                 '--length', repr(s['length']), '--weight', repr(s['weight'])]
    if not s['zero']:
        args += ['--elevation', repr(s['elevation'])]
    done = subprocess.run([RANGECARD] + args + list(extra), capture_output=True, timeout=60)
    if done.returncode != 0:
        raise SystemExit('rangecard %s: status %d: %s' % (' '.join(args + list(extra)),
                                                          done.returncode, done.stderr.decode()))
    return json.loads(done.stdout)[0]


# The peer steps 0.25 ft over level ground with a first-order rule (x moves on the old velocity,
# y and z on the new). Its error grows with the slope: at 30 degrees it put the height at 1000
# yd an inch away from ours, and that inch shrank in proportion to its step (4.6 in per foot of
# step, the same from 0.25 to 0.05 ft as from 0.05 to 0.025). So it runs at two steps and its
# values are extrapolated to a step of 0, 2 v(h/2) - v(h), which takes that error out.
PEER_STEP = 0.1  # feet


def bore(s, elevation, cant):
    """Our bore at the muzzle: its direction (downrange, up, right in the level frame) raised by
    the elevation (radians) from the line of sight in the plane of the sight's vertical, which
    the cant turns to the right and the look angle tilts back; and its start, the sight height
    below the sight along that vertical."""
    a = math.radians(s['look_angle'])
    h = s['sight_height'] / 12
    up, right = math.sin(elevation) * math.cos(cant), math.sin(elevation) * math.sin(cant)
    direction = (math.cos(elevation) * math.cos(a) - up * math.sin(a),
                 math.cos(elevation) * math.sin(a) + up * math.cos(a), right)
    start = (h * math.cos(cant) * math.sin(a), -h * math.cos(cant) * math.cos(a), -h * math.sin(cant))
    return direction, start


def peer_input(s):
    """The peer's shot for shot s, and how far its bore starts from ours (feet, level frame).

    The peer raises its bore by lookAngle + cos(cant) e and turns it by sin(cant) e about the
    vertical, and starts it h cos(cant) straight below the sight and h sin(cant) left, as if the
    sight's vertical stayed plumb on a slope. Ours tilts with the line of sight, as the rifle
    does: at 30 degrees uphill or down its bore starts h (1 - cos A) lower across the line of
    sight (0.2 in), and a canted sideways angle is 1 / cos A as wide (13 per cent). So a canted
    shot, fired at a given elevation, gets the e and cant that point the peer's bore where ours
    points; a zeroed one is upright, where its e is our elevation. The start is moved below."""
    t = dict(s)
    a = math.radians(s['look_angle'])
    cant = math.radians(s['cant'])
    if s['zero']:
        assert not s['cant'], 'the peer zeroes a canted rifle in its own way'
        shift = [o - p for o, p in zip(bore(s, 0, 0)[1], (0, -s['sight_height'] / 12, 0))]
        return t, shift
    (dx, dy, dz), start = bore(s, s['elevation'] / MINUTES_PER_RADIAN, cant)
    raised, turned = math.asin(dy) - a, math.atan2(dz, dx)
    t['elevation'] = math.hypot(raised, turned) * MINUTES_PER_RADIAN
    t['cant'] = math.degrees(math.atan2(turned, raised))
    peer_cant = math.radians(t['cant'])
    h = s['sight_height'] / 12
    peer_start = (0, -h * math.cos(peer_cant), -h * math.sin(peer_cant))
    return t, [o - p for o, p in zip(start, peer_start)]


def peer(shots):
    """The peer's runs of the shots, as pairs at PEER_STEP and at half of it; rows every foot
    over level ground, past our last rows."""
    runs = [dict(peer_input(s)[0], to=1010, row_ft=1, step_ft=step) for s in shots
            for step in (PEER_STEP, PEER_STEP / 2)]
    done = subprocess.run(['node', 'peer_rows.mjs'], cwd=PEER_DIR, capture_output=True, timeout=120,
                          input=json.dumps(runs).encode())
    if done.returncode != 0:
        raise SystemExit('peer_rows.mjs: status %d: %s' % (done.returncode, done.stderr.decode()))
    out = json.loads(done.stdout)
    return list(zip(out[0::2], out[1::2]))


def extrapolated(coarse, fine):
    return {k: 2 * fine[k] - coarse[k] for k in fine}


def peer_zero(pair):
    return extrapolated(*({'e': run['elevation_moa']} for run in pair))['e']


def peer_at(s, pair, distance):
    """The peer's row of shot s at `distance` yards along the line of sight.

    Its rows fall by the level distance x; the distance along the line of sight is the bullet's
    position projected on it, x cos A + y sin A. Its path is moved to start where ours does:
    that moves the whole path with it, but for the air's change over a fraction of an inch."""
    look = math.radians(s['look_angle'])
    c, n = math.cos(look), math.sin(look)
    dx, dy, dz = peer_input(s)[1]
    target = distance * 3
    found = []
    for run in pair:
        rows = [dict(r, x_ft=r['x_ft'] + dx, y_ft=r['y_ft'] + dy, z_ft=r['z_ft'] + dz,
                     windage_in=r['windage_in'] + dz * 12) for r in run['rows']]
        for r in rows:
            r['height_in'] = (r['y_ft'] * c - r['x_ft'] * n) * 12
        along = [r['x_ft'] * c + r['y_ft'] * n for r in rows]
        i = next((i for i in range(1, len(rows)) if along[i] >= target), None)
        if i is None:
            raise SystemExit('the peer ends before %g yd along the line of sight' % distance)
        f = (target - along[i - 1]) / (along[i] - along[i - 1])
        a, b = rows[i - 1], rows[i]
        found.append({k: a[k] + f * (b[k] - a[k]) for k in a})
    return extrapolated(*found)


def row_near(case, distance):
    """Our row at the first step at or past `distance`: the steps are about a yard."""
    rows = [r for r in case['rows'] if distance <= r['range_yd'] < distance + 1.5]
    if not rows:
        raise SystemExit('no row at %g yd: %s' % (distance, [r['range_yd'] for r in case['rows']]))
    return rows[0]


# ---------------------------------------------------------------------------------------------
# The tolerances. On the level shots (G1 and G7, zeroed at 100 and 200 yd) the two differ only
# in how they integrate and how they interpolate the drag tables; there the heights agreed to
# 0.001 in at 600 yd and 0.036 in at 1000, the velocities to 0.25 ft/s, the times to 1e-4 s,
# the spin drift to 0.002 in and the zeros to 0.0001 MOA (the peer's extrapolated to a step of
# 0). Sloped and canted, with the peer's bore put where ours is, they agreed as closely: 0.033
# in at 1000 yd, but the velocities to 0.5 ft/s there, where G7 nears Mach 1 and the two
# tables' interpolations part the most and the air's speed of sound at the height takes a part.
# Each tolerance is about twice that, and far below what a lost look angle (3.4 in at 300 yd), a
# reversed one (0.15 in at 300 yd, 4 in at 1000: the air above is thinner), a lost or reversed
# cant (3 in across at 300 yd) or twist (0.8 in) is worth.
def tolerance(quantity, value):
    return {
        'height_in': 0.02 + 1e-4 * abs(value),  # 0.06 in at 1000 yd, for a drop of 410 in
        'deflection_in': 0.02 + 1e-4 * abs(value),
        'spin_drift_in': 0.002 + 5e-4 * abs(value),  # one formula, on t^1.83 and SG
        'velocity_fps': 1e-3 * abs(value),  # 1.1 ft/s at 1000 yd
        'time_s': 2e-4 + 1e-4 * abs(value),
        'horizontal_yd': 0.005,
    }[quantity]


PAIRS = (('height_in', 'height_in'), ('deflection_in', 'windage_in'),
         ('spin_drift_in', 'spin_drift_in'), ('velocity_fps', 'velocity_fps'),
         ('time_s', 'time_s'), ('horizontal_yd', 'x_ft'))


def differences(s, case, run):
    """What differs beyond its tolerance between our rows and the peer's run of shot s."""
    found = []
    for distance in DISTANCES:
        row = row_near(case, distance)
        other = peer_at(s, run, row['range_yd'])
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
        check(abs(case['elevation_moa'] - peer_zero(run)) < 0.001,
              '%s: zero %.5f MOA, peer %.5f' % (name, case['elevation_moa'], peer_zero(run)))
    check(math.isclose(case['stability_factor'], stability(s), rel_tol=1e-9)
          and math.isclose(case['stability_factor'], run[0]['stability_factor'], rel_tol=1e-3),
          '%s: stability %.6f, by hand %.6f, peer %.6f' % (name, case['stability_factor'],
                                                          stability(s), run[0]['stability_factor']))
    for w in wrong:
        wrong_found = differences(w, case, next(wrong_runs))
        check(wrong_found, '%s: not told from the peer with look %g cant %g twist %g'
              % (name, w['look_angle'], w['cant'], w['twist']))


# ---------------------------------------------------------------------------------------------
# Coriolis. With the bullet's velocity mostly downrange, v ~ (vx, 0, 0) in the frame
# (downrange, up, right), -2 Omega x v is 2 Omega vx (sin(lat) to the right, cos(lat) sin(az)
# up). Without drag that drifts the bullet by 2 Omega sin(lat) * (integral of x dt): the
# flat-fire estimate. Drag slows the small sideways and upward velocity that this builds up in
# the same proportion as it slows vx; solved with that, to first order, the drift is
# 2 Omega sin(lat) * (integral of t dx) = 2 Omega sin(lat) (t x - integral of x dt), and the
# same with cos(lat) sin(az) upwards. That takes off a part that grows with the range: our
# drifts were 0.93, 0.85 and 0.75 of the flat-fire estimate at 300, 600 and 1000 yd, and within
# 4e-4 of the damped one fired east or west (the drag's change with the speed, which the first
# order leaves out). Fired north, the sideways drift has a part from vy too, -2 Omega cos(lat)
# cos(az) vy, which the estimate leaves out: 0.4 per cent at 1000 yd. So the damped estimate
# holds to 1 per cent, and the flat-fire one is above every drift.
#
# At a given elevation: zeroed, the search (which runs with the earth turning too) would take
# the upward drift out at the zero range (at 200 yd only 0.35 of it was left at 300), which the
# estimate knows nothing of. Latitudes other than 45 degrees tell sin(lat) from cos(lat); fired
# north there is nothing upwards but a second-order trace.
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


DAMPED_TOLERANCE = 0.01
level = shot('G7', twist=0, elevation=6)
plain = ours(level, step=1)
ints = integrals(plain)
for lat, az in ((50, 90), (50, 270), (-35, 90), (-35, 270), (60, 0)):
    name = 'Coriolis at latitude %g, azimuth %g' % (lat, az)
    turning = ours(level, step=1, extra=['--latitude', str(lat), '--azimuth', str(az)])
    sideways = 2 * OMEGA * math.sin(math.radians(lat))
    upwards = 2 * OMEGA * math.cos(math.radians(lat)) * math.sin(math.radians(az))
    for distance in DISTANCES:
        damped, flat = ints[distance]
        dz = (interpolate(turning['rows'], 'deflection_in', distance)
              - interpolate(plain['rows'], 'deflection_in', distance)) / 12
        dy = (interpolate(turning['rows'], 'height_in', distance)
              - interpolate(plain['rows'], 'height_in', distance)) / 12
        for what, got, rate in (('sideways', dz, sideways), ('upward', dy, upwards)):
            if abs(rate) < 1e-12:
                check(abs(got) < 1e-3 * abs(dz), '%s: %s %.3g ft at %d yd' % (name, what, got,
                                                                         distance))
                continue
            # The signs: right in the north, left in the south, up fired east, down west.
            check(abs(got - rate * damped) <= DAMPED_TOLERANCE * abs(rate * damped)
                  and 0 < got / (rate * flat) < 1,
                  '%s: %s %.5f ft at %d yd, damped estimate %.5f, flat-fire %.5f' % (
                      name, what, got, distance, rate * damped, rate * flat))

finish()
