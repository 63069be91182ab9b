"""Independent model of Kovalt: prints the transcript the program must write for an answers file.

usage: kovalt_ref.py ANSWERS_FILE [--printer PATH]
The working directory holds the drag-table files; PATH receives the printer bytes when a hard
copy was asked.
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kv_numbers as nb  # noqa: E402

ProgramStop = nb.ProgramStop
div, finite, csqrt, cexp = nb.div, nb.finite, nb.csqrt, nb.cexp

ROW_FORMAT = "###### #######.#     #####.#   #####.#  ###.###  #####.#  #####.# ####.#"
HEADER_FORMAT_1 = " ####.#       ###.###        ##.##         ####.##      ##.###"
HEADER_FORMAT_2 = " ###.#          ##.#          ##.#       #####.#        ###.##"
DRAG_TYPE_LIST = "  (G1, G2, G5, G6, G7, G8, GI, GS, GL, RA4)"
MAX_TABLE_LINES = 101
DRAG_TABLE_CAPACITY = 90

GRAVITY = 32.17405
MINUTES_PER_RADIAN = 3437.74677
RANKINE_OFFSET = 459.67
CORRECTOR_TOLERANCE = 1e-05
MATCH_TOLERANCE = 1e-05
MAX_MATCH_TRIALS = 20
SECOND_TRIAL_OFFSET = 2.0
MAX_CORRECTOR_PASSES = 1000

# density_lapse_1, density_lapse_2, temperature_lapse_1, temperature_lapse_2, drag_constant,
# sound_speed_factor
STANDARD_METRO = (-3.158e-05, 0.0, -6.015e-06, 0.0, -0.0002048757, 49.19)
ICAO = (-2.926e-05, -1e-10, -6.858e-06, -2.776e-11, -0.000208551, 49.0223)


class CaseInputs:
    def __init__(self):
        self.drag_type = 'G1'
        self.units_answer = 'Y'
        self.atmosphere_answer = 'S'
        self.projectile_id = 'NONE'
        self.muzzle_velocity = 2800.0
        self.ballistic_coefficient = nb.f32(0.4)
        self.sight_height = 1.5
        self.elevation = 0.0
        self.density_ratio = 1.0
        self.temperature = 59.0
        self.print_interval = 50.0
        self.max_range = 500.0
        self.range_wind = 0.0
        self.cross_wind = 10.0
        self.match_range = 200.0
        self.match_height = 0.0
        self.unit_label = '(YARDS)'
        self.feet_per_unit = 3.0
        self.step_units = 1.0
        self.step_feet = 3.0
        self.coefficients = STANDARD_METRO
        self.temperature_shown = 59.0


# ---------------------------------------------------------------------------------------------
# Drag tables.

class DragTable:
    def __init__(self):
        self.mach = []
        self.cd = []

    def drag_coefficient(self, m):
        """CD at Mach m by linear interpolation; the last segment beyond the last Mach."""
        count = len(self.mach)
        if count < 2:
            raise ProgramStop(9)
        i = 0
        while i + 2 < count and self.mach[i + 1] <= m:
            i += 1
        slope = div(finite(self.cd[i + 1] - self.cd[i]), finite(self.mach[i + 1] - self.mach[i]))
        return finite(self.cd[i] + finite(finite(m - self.mach[i]) * slope))


class _DragReader:
    def __init__(self, data):
        self.data = data
        self.position = 0

    def at_end(self):
        return self.position >= len(self.data) or self.data[self.position] == 26

    def value(self):
        if self.at_end():
            raise ProgramStop(62)
        data = self.data
        while self.position < len(data) and data[self.position] == 32:
            self.position += 1
        text = []
        ended_by_end = False
        while True:
            if self.position >= len(data) or data[self.position] == 26:
                ended_by_end = True
                break
            b = data[self.position]
            if b in (44, 32, 13):
                break
            self.position += 1
            if b in (9, 10):
                continue
            text.append(chr(b))
            if len(text) == 255:
                break
        if not ended_by_end:
            while self.position < len(data) and data[self.position] in (32, 9, 10):
                self.position += 1
            if self.position < len(data):
                if data[self.position] == 44:
                    self.position += 1
                elif data[self.position] == 13:
                    self.position += 1
                    if self.position < len(data) and data[self.position] == 10:
                        self.position += 1
        return nb.to_double(nb.parse_number(''.join(text)))


def load_drag_table(name, table):
    try:
        with open(name, 'rb') as f:
            data = f.read()
    except OSError:
        raise ProgramStop(53) from None
    reader = _DragReader(data)
    table.mach = []
    table.cd = []
    while not reader.at_end():
        mach = reader.value()
        if len(table.mach) == DRAG_TABLE_CAPACITY:
            raise ProgramStop(9)
        table.mach.append(mach)
        table.cd.append(reader.value())


def select_drag_table(con, inputs, table):
    s = con.screen
    s.print_text(DRAG_TYPE_LIST)
    s.end_line()
    s.print_text('ENTER DRAG TYPE')
    inputs.drag_type = con.ask_text(inputs.drag_type)
    load_drag_table('Kv' + inputs.drag_type + '.DAT', table)


# ---------------------------------------------------------------------------------------------
# The case dialogue.

def ask_case_inputs(con, inp):
    s = con.screen
    s.end_line()
    s.print_text('RANGE IN YARDS OR METERS? (ENTER Y FOR YARDS, M FOR METERS):')
    inp.units_answer = con.ask_text(inp.units_answer)
    s.end_line()
    s.print_text('  (STANDARD = 59 DEG F., 29.528 INCH Hg, 78% HUMIDITY)')
    s.end_line()
    s.print_text('  (ICAO     = 59 DEG F., 29.921 INCH Hg,  0% HUMIDITY)')
    s.end_line()
    s.print_text('ARMY STANDARD METRO OR ICAO? (ENTER S FOR STANDARD, I FOR ICAO):')
    inp.atmosphere_answer = con.ask_text(inp.atmosphere_answer)
    s.end_line()
    if inp.units_answer in ('Y', 'y'):
        inp.unit_label = '(YARDS)'
        inp.feet_per_unit = 3.0
    else:
        inp.unit_label = '(METERS)'
        inp.feet_per_unit = 1 / 0.3048
    inp.step_units = 1.0
    inp.step_feet = inp.feet_per_unit * inp.step_units
    inp.coefficients = ICAO if inp.atmosphere_answer in ('I', 'i') else STANDARD_METRO
    s.print_text('ENTER PROJECTILE IDENTIFICATION:')
    inp.projectile_id = con.ask_text(inp.projectile_id)
    s.end_line()
    s.print_text('ENTER MUZZLE VELOCITY (FEET/SECOND):')
    inp.muzzle_velocity = con.ask_number(inp.muzzle_velocity)
    s.end_line()
    s.print_text('ENTER BALLISTIC COEFFICIENT (LB/IN^2):')
    inp.ballistic_coefficient = con.ask_number_fixed(inp.ballistic_coefficient)
    s.end_line()
    s.print_text('ENTER HEIGHT OF SIGHT LINE ABOVE BORE LINE (INCHES):')
    inp.sight_height = con.ask_number(inp.sight_height)
    s.end_line()
    s.print_text('ENTER GUN ELEVATION ANGLE (MINUTES):')
    inp.elevation = con.ask_number(0.0)
    s.end_line()
    s.print_text('ENTER RATIO OF AIR DENSITY TO SEA LEVEL STANDARD:')
    inp.density_ratio = con.ask_number(inp.density_ratio)
    s.end_line()
    s.print_text('ENTER AIR TEMPERATURE (DEGREES, FAHRENHEIT):')
    inp.temperature = con.ask_number(inp.temperature)
    inp.temperature_shown = math.floor(finite(inp.temperature * 10)) / 10
    s.end_line()
    while True:
        s.print_text('ENTER RANGE PRINT INTERVAL ')
        s.print_text(inp.unit_label)
        s.print_text(':')
        inp.print_interval = con.ask_number(inp.print_interval)
        s.end_line()
        s.print_text('ENTER RANGE TO TERMINATE TRAJECTORY ')
        s.print_text(inp.unit_label)
        s.print_text(':')
        inp.max_range = con.ask_number(inp.max_range)
        s.end_line()
        lines = math.floor(finite(div(inp.max_range, inp.print_interval) + 1.5))
        if lines <= MAX_TABLE_LINES:
            break
        s.print_text('THIS PRINT INTERVAL GIVES OVER 100 LINES OF OUTPUT!')
        s.end_line()
        s.print_text('INCREASE PRINT STEP? (ENTER Y FOR YES, N FOR NO:)')
        answer = con.answer()
        s.end_line()
        if answer not in ('Y', 'y'):
            break
    s.print_text('ENTER RANGE WIND SPEED (MILES/HOUR):')
    inp.range_wind = con.ask_number(inp.range_wind)
    s.end_line()
    s.print_text('ENTER CROSS WIND SPEED (MILES/HOUR):')
    inp.cross_wind = con.ask_number(inp.cross_wind)
    s.end_line()
    for text in ('  THE FOLLOWING TWO INPUTS SPECIFY THE COORDINATES',
                 '  OF A POINT THROUGH WHICH THE TRAJECTORY MUST PASS',
                 '  IF THIS OPTION IS NOT DESIRED, INPUT ZERO FOR BOTH',
                 '  THE MATCH RANGE AND THE MATCH HEIGHT.'):
        s.print_text(text)
        s.end_line()
    s.end_line()
    s.print_text('ENTER THE TRAJECTORY MATCH RANGE, RMATCH ')
    s.print_text(inp.unit_label)
    s.print_text(':')
    inp.match_range = con.ask_number(inp.match_range)
    s.end_line()
    s.print_text('ENTER THE TRAJECTORY MATCH HEIGHT, HMATCH (INCHES):')
    inp.match_height = con.ask_number(inp.match_height)
    s.end_line()
    s.end_line()


# ---------------------------------------------------------------------------------------------
# The report header and the table.

def atmosphere_line(answer):
    if answer in ('S', 's'):
        return 'ARMY STANDARD METRO'
    if answer in ('I', 'i'):
        return 'ICAO STANDARD ATMOSPHERE'
    return None


def _zoned(out, texts):
    for k, text in enumerate(texts):
        if k:
            out.next_zone()
        out.print_text(text)
    out.end_line()


def print_report_header(s, inp):
    s.clear_screen()
    s.end_line()
    s.end_line()
    line = atmosphere_line(inp.atmosphere_answer)
    if line:
        s.print_text(line)
        s.end_line()
    s.print_text('DRAG FUNCTION:  ')
    s.print_text(inp.drag_type)
    s.end_line()
    s.print_text('PROJECTILE IDENTIFICATION:  ')
    s.print_text(inp.projectile_id)
    s.end_line()
    s.end_line()
    _zoned(s, ('MUZ VEL', '  BC', '   H0', '  ELEV', 'DENSITY'))
    _zoned(s, ('(FT/SEC)', '(LB/IN2)', '(INCHES)', '(MINUTES)', ' RATIO'))
    _zoned(s, ('--------', '--------', '--------', '---------', '-------'))
    s.print_formatted(HEADER_FORMAT_1, [inp.muzzle_velocity, inp.ballistic_coefficient,
                                        inp.sight_height, inp.elevation, inp.density_ratio])
    s.end_line()
    s.end_line()
    _zoned(s, (' TEMP', 'RANGEWIND', 'CROSSWIND', 'RMATCH', 'HMATCH'))
    _zoned(s, ('(DEG,F)', '  (MPH)', '  (MPH)', inp.unit_label, '(INCHES)'))
    _zoned(s, ('-------', '--------', '--------', '-------', '--------'))
    s.print_formatted(HEADER_FORMAT_2, [inp.temperature_shown, inp.range_wind, inp.cross_wind,
                                        inp.match_range, inp.match_height])
    s.end_line()
    s.end_line()
    _tabbed(s, (('RANGE', 2), ('HEIGHT', 11), ('DEFL.', 24), ('VEL', 34), ('TIME', 42),
                ('VX', 52), ('VY', 61), ('VZ', 69)))
    _tabbed(s, ((inp.unit_label, None), ('(IN)', 12), ('(IN)', 24), ('(FPS)', 33),
                ('(SEC)', 42), ('(FPS)', 51), ('(FPS)', 60), ('(FPS)', 68)))
    _tabbed(s, (('-------', None), ('-------', 11), ('-------', 23), ('-------', 32),
                ('-------', 41), ('-------', 50), ('-------', 59), ('-------', 67)))


def _tabbed(out, items):
    for text, column in items:
        if column is not None:
            out.tab_to(column)
        out.print_text(text)
    out.end_line()


class RowStore:
    def __init__(self):
        self.rows = []
        self.not_stored = 0
        self.next_print_range = 0.0


class TableReport:
    """The final run's screen table; stores up to 101 rows, counts the rest."""

    def __init__(self, screen, inputs, store):
        self.screen = screen
        self.inputs = inputs
        self.store = store

    def _show(self, row):
        self.screen.print_formatted(ROW_FORMAT, row)
        self.screen.end_line()

    def begin_table(self, state):
        inp = self.inputs
        st = self.store
        st.next_print_range = inp.print_interval
        st.rows = [(0.0, -inp.sight_height, 0.0, inp.muzzle_velocity, 0.0,
                    state.vx, state.vy, state.vz)]
        st.not_stored = 0
        self._show(st.rows[0])

    def offer_row(self, state):
        st = self.store
        if not st.next_print_range <= state.range:
            return
        speed = csqrt(finite(finite(finite(state.vx * state.vx) + finite(state.vy * state.vy))
                             + finite(state.vz * state.vz)))
        row = (state.range, finite(state.y * 12), finite(state.z * 12), speed, state.t,
               state.vx, state.vy, state.vz)
        if len(st.rows) < MAX_TABLE_LINES:
            st.rows.append(row)
        else:
            st.not_stored += 1
        self._show(row)
        st.next_print_range = finite(st.next_print_range + self.inputs.print_interval)

    def end_table(self):
        self.screen.end_line()
        self.screen.end_line()


# ---------------------------------------------------------------------------------------------
# The integrator.

class State:
    __slots__ = ('range', 'y', 'z', 't', 'vx', 'vy', 'vz', 'svx', 'svy', 'svz')


class Integrator:
    def __init__(self, inputs, table):
        self.inp = inputs
        self.table = table
        self.range_wind_fps = div(finite(inputs.range_wind * 22), 15)
        self.cross_wind_fps = div(finite(inputs.cross_wind * 22), 15)
        self.match_height_ft = div(inputs.match_height, 12)
        self.drag_factor = 0.0

    def atmosphere_at(self, h):
        dl1, dl2, tl1, tl2, _, ssf = self.inp.coefficients
        temp = finite(finite(cexp(finite(h * finite(finite(h * tl2) + tl1)))
                             * finite(self.inp.temperature + RANKINE_OFFSET)) - RANKINE_OFFSET)
        sound = finite(csqrt(finite(RANKINE_OFFSET + temp)) * ssf)
        density = cexp(finite(h * finite(finite(h * dl2) + dl1)))
        return temp, sound, density

    def airspeed(self, vx, vy, vz):
        a = finite(vx - self.range_wind_fps)
        c = finite(vz - self.cross_wind_fps)
        return csqrt(finite(finite(finite(a * a) + finite(vy * vy)) + finite(c * c)))

    def slopes(self, vx, vy, vz, h):
        v = self.airspeed(vx, vy, vz)
        _, sound, density = self.atmosphere_at(h)
        mach = div(v, sound)
        cd = self.table.drag_coefficient(mach)
        f = div(finite(finite(finite(cd * self.drag_factor) * v) * density), vx)
        svx = finite(finite(vx - self.range_wind_fps) * f)
        svy = finite(finite(vy * f) - div(GRAVITY, vx))
        svz = finite(finite(vz - self.cross_wind_fps) * f)
        return svx, svy, svz

    def start_run(self, final, report):
        inp = self.inp
        theta = div(inp.elevation, MINUTES_PER_RADIAN)
        s = State()
        s.vx = finite(math.cos(theta) * inp.muzzle_velocity)
        s.vy = finite(math.sin(theta) * inp.muzzle_velocity)
        s.vz = 0.0
        s.range = 0.0
        s.y = div(-inp.sight_height, 12)
        s.z = 0.0
        s.t = 0.0
        if final:
            report.begin_table(s)
        self.drag_factor = div(finite(inp.density_ratio * inp.coefficients[4]),
                               inp.ballistic_coefficient)
        s.svx, s.svy, s.svz = self.slopes(s.vx, s.vy, s.vz, s.y)
        return s

    def advance(self, s):
        step = self.inp.step_feet
        n = State()
        n.range = finite(s.range + self.inp.step_units)
        vx = finite(finite(step * s.svx) + s.vx)
        vy = finite(finite(step * s.svy) + s.vy)
        vz = finite(finite(step * s.svz) + s.vz)
        v = self.airspeed(vx, vy, vz)
        passes = 0
        while True:
            passes += 1
            if passes > MAX_CORRECTOR_PASSES:
                raise ProgramStop(6)
            before = v
            sx, sy, sz = self.slopes(vx, vy, vz, s.y)
            vx = finite(finite(finite(finite(sx + s.svx) * 0.5) * step) + s.vx)
            vy = finite(finite(finite(finite(sy + s.svy) * 0.5) * step) + s.vy)
            vz = finite(finite(finite(finite(sz + s.svz) * 0.5) * step) + s.vz)
            v = self.airspeed(vx, vy, vz)
            if abs(div(finite(v - before), v)) <= CORRECTOR_TOLERANCE:
                break
        sum_vx = finite(vx + s.vx)
        n.y = finite(finite(step * div(finite(vy + s.vy), sum_vx)) + s.y)
        n.z = finite(finite(step * div(finite(vz + s.vz), sum_vx)) + s.z)
        n.t = finite(div(finite(step * 2), sum_vx) + s.t)
        n.vx, n.vy, n.vz = vx, vy, vz
        n.svx, n.svy, n.svz = sx, sy, sz
        return n

    def run(self, final, report, end_range):
        s = self.start_run(final, report)
        while True:
            s = self.advance(s)
            if final:
                report.offer_row(s)
            if not s.range < end_range:
                return s


def compute_trajectory(screen, inp, table, store):
    """The match search (writing inp.elevation) when RMATCH is not 0, then the final run."""
    integ = Integrator(inp, table)
    matching = inp.match_range != 0
    elevations = [None]
    heights = [None]
    while matching:
        s = integ.run(False, None, inp.match_range)
        if abs(finite(s.y - integ.match_height_ft)) < MATCH_TOLERANCE:
            break
        elevations.append(inp.elevation)
        heights.append(s.y)
        n = len(elevations) - 1
        if n == 1:
            inp.elevation = finite(inp.elevation + SECOND_TRIAL_OFFSET)
        elif n >= MAX_MATCH_TRIALS:
            break
        else:
            e1, e2 = elevations[n - 1], elevations[n]
            y1, y2 = heights[n - 1], heights[n]
            inp.elevation = finite(div(finite(finite(e1 - e2) * finite(integ.match_height_ft - y2)),
                                       finite(y1 - y2)) + e2)
    print_report_header(screen, inp)
    report = TableReport(screen, inp, store)
    integ.run(True, report, inp.max_range)
    report.end_table()


# ---------------------------------------------------------------------------------------------
# The printer copy.

def print_copy(p, inp, table, store):
    p.end_line()
    p.print_text('DRAG FUNCTION:  ')
    p.print_text(inp.drag_type)
    p.end_line()
    p.end_line()
    p.print_text('MACH NO.')
    p.next_zone()
    p.print_text('  CD')
    p.end_line()
    for mach, cd in zip(table.mach, table.cd):
        p.print_number(mach)
        p.next_zone()
        p.print_number(cd)
        p.end_line()
    p.end_line()
    line = atmosphere_line(inp.atmosphere_answer)
    if line:
        p.print_text(line)
        p.end_line()
    p.end_line()
    p.print_text('PROJECTILE IDENTIFICATION:  ')
    p.print_text(inp.projectile_id)
    p.end_line()
    p.end_line()
    _zoned(p, ('MUZ VEL', '   C', '   H0', '  ELEV', 'DENSITY'))
    _zoned(p, ('(FT/SEC)', '(LB/IN2)', '(INCHES)', '(MINUTES)', ' RATIO'))
    p.end_line()
    elevation = div(math.floor(finite(finite(inp.elevation * 1000) + 0.5)), 1000)
    _numbers(p, (inp.muzzle_velocity, inp.ballistic_coefficient, inp.sight_height, elevation,
                 inp.density_ratio))
    _zoned(p, (' TEMP', 'RANGEWIND', 'CROSSWIND', 'RMATCH', 'HMATCH'))
    _zoned(p, ('(DEG,F)', '  (MPH)', '  (MPH)', inp.unit_label, '(INCHES)'))
    p.end_line()
    _numbers(p, (inp.temperature_shown, inp.range_wind, inp.cross_wind, inp.match_range,
                 inp.match_height))
    _tabbed(p, (('RANGE', 1), ('HEIGHT', 11), ('DEFL.', 23), ('VEL', 33), ('TIME', 41),
                ('VX', 51), ('VY', 60), ('VZ', 68)))
    _tabbed(p, ((inp.unit_label, None), ('(IN)', 12), ('(IN)', 24), ('(FPS)', 32),
                ('(SEC)', 40), ('(FPS)', 50), ('(FPS)', 59), ('(FPS)', 67)))
    p.end_line()
    for row in store.rows:
        p.print_formatted(ROW_FORMAT, row)
        p.end_line()
    if store.not_stored:
        p.print_text('(' + nb.format_number(store.not_stored, nb.DOUBLE_DIGITS)
                     + 'LATER ROWS NOT STORED)')
        p.end_line()
    p.end_line()
    p.end_line()
    p.end_line()


def _numbers(p, values):
    for k, v in enumerate(values):
        if k:
            p.next_zone()
        p.print_number(v)
    p.end_line()
    p.end_line()
    p.end_line()


def offer_printer_copy(con, printer, inp, table, store):
    s = con.screen
    while True:
        s.print_text('DO YOU WANT HARD COPY OF THIS OUTPUT?')
        s.end_line()
        s.print_text('ENTER Y FOR YES, N FOR NO:')
        answer = con.ask_text('N')
        if answer in ('N', 'n'):
            return
        if answer in ('Y', 'y'):
            print_copy(printer, inp, table, store)
            return
        s.end_line()


# ---------------------------------------------------------------------------------------------
# The case driver.

def kovalt(con, printer):
    s = con.screen
    inputs = CaseInputs()
    table = DragTable()
    store = RowStore()
    s.clear_screen()
    s.clear_screen()
    for text in ('', '  Kovalt v4.1', '  1 June 2004', '',
                 '  (Press ENTER to accept defaults in brackets)', ''):
        s.print_text(text)
        s.end_line()
    while True:
        select_drag_table(con, inputs, table)
        ask_case_inputs(con, inputs)
        compute_trajectory(s, inputs, table, store)
        offer_printer_copy(con, printer, inputs, table, store)
        s.end_line()
        s.end_line()
        s.print_text('RUN ANOTHER CASE? (ENTER Y FOR YES, N FOR NO:)')
        if con.ask_text('Y') in ('N', 'n'):
            return
        s.end_line()


if __name__ == '__main__':
    sys.exit(nb.run_reference(kovalt, sys.argv))
