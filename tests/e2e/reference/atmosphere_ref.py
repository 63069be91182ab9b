"""Independent model of atmosphere: prints the transcript the program must write for an answers
file.

usage: atmosphere_ref.py ANSWERS_FILE
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kv_numbers as nb  # noqa: E402

f32, div, cpow = nb.f32, nb.div, nb.cpow

SATURATION_FACTOR = 0.1804281
EXPONENT_FACTOR = f32(7.5)
CELSIUS_OFFSET = f32(237.7)
VAPOUR_PRESSURE_FACTOR = f32(0.3783)
DENSITY_FACTOR = 0.02289205
KELVIN_PER_FAHRENHEIT = 0.5555556
KELVIN_OFFSET = f32(273.15)
LAPSE_RATE = f32(0.003566)
FEET_PER_METER = f32(3.2804)
HPA_PER_INHG = 33.863881579
ALTIMETER_EXPONENT = f32(0.190284)
ALTIMETER_FACTOR = f32(f32(8.4288) * 1e-5)
RATIO_FORMAT = '#.#####'
STANDARD_LINES = (
    '  BALLISTIC STANDARD = 29.528 INCH Hg, 59 DEG F., 78 % HUMIDITY',
    '  ICAO STANDARD      = 29.921 INCH Hg, 59 DEG F.,  0 % HUMIDITY',
    '  INGALLS STANDARD   = 30.000 INCH Hg, 60 DEG F., 67 % HUMIDITY',
)


def moist_air_density(p, t, u):
    """Density of moist air at p inHg, t deg F, u percent, each step rounded to single."""
    r = f32(u / 100)
    c = f32(div(5 * (t - 32), 9))
    s = f32(SATURATION_FACTOR * cpow(10.0, div(EXPONENT_FACTOR * c, c + CELSIUS_OFFSET)))
    e = f32(s * r)
    m = f32(div(p - VAPOUR_PRESSURE_FACTOR * e, p))
    d = f32(div(p * DENSITY_FACTOR, (t - 32) * KELVIN_PER_FAHRENHEIT + KELVIN_OFFSET))
    return f32(m * d)


def default_field_temperature(t0, h):
    return f32(t0 - h * LAPSE_RATE)


def default_absolute_pressure(q, h):
    hm = f32(div(h, FEET_PER_METER))
    big_q = f32(HPA_PER_INHG * q)
    k = ALTIMETER_EXPONENT
    a = f32(cpow(big_q, k))
    b = f32(ALTIMETER_FACTOR * hm)
    station = f32(cpow(a - b, 1 / k))
    return f32(station / HPA_PER_INHG)


def atmosphere(con, _printer):
    s = con.screen
    std_t, std_p, std_u = f32(59), f32(29.528), f32(78)
    while True:
        s.clear_screen()
        s.end_line()
        s.print_text('  ATMOSPHERE v1.02')
        s.end_line()
        s.end_line()
        s.print_text('FROM: STANDARD CONDITIONS')
        s.end_line()
        s.end_line()
        for line in STANDARD_LINES:
            s.print_text(line)
            s.end_line()
        s.end_line()
        s.print_text('ENTER STANDARD TEMPERATURE (DEG F)')
        std_t = con.ask_single(std_t)
        s.end_line()
        s.print_text('ENTER STANDARD PRESSURE (INCH Hg)')
        std_p = con.ask_single(std_p)
        s.end_line()
        s.print_text('ENTER STANDARD HUMIDITY (%)')
        std_u = con.ask_single(std_u)
        std_density = moist_air_density(std_p, std_t, std_u)
        s.end_line()
        s.print_text('FROM: STANDARD =')
        s.print_number(std_p, nb.SINGLE_DIGITS)
        s.print_text('INCH Hg,')
        s.print_number(std_t, nb.SINGLE_DIGITS)
        s.print_text('DEG F., 0 FEET,')
        s.print_number(std_u, nb.SINGLE_DIGITS)
        s.print_text('% RH')
        s.end_line()
        s.end_line()
        s.print_text('TO: ENVIRONMENTAL CONDITIONS')
        s.end_line()
        s.end_line()
        s.print_text('ENTER ALTITUDE (FEET)')
        altitude = con.ask_single(0.0)
        field_t = default_field_temperature(std_t, altitude)
        s.end_line()
        s.print_text('ENTER TEMPERATURE (DEG F)')
        field_t = con.ask_single(field_t)
        s.end_line()
        s.print_text('ENTER PRESSURE, CORRECTED TO SEA LEVEL (INCH Hg)')
        sea_level = con.ask_single(std_p)
        absolute = default_absolute_pressure(sea_level, altitude)
        s.end_line()
        s.print_text('ABSOLUTE PRESSURE (INCH Hg)')
        absolute = con.ask_single(absolute)
        s.end_line()
        s.print_text('ENTER HUMIDITY (%)')
        field_u = con.ask_single(std_u)
        ratio = f32(div(moist_air_density(absolute, field_t, field_u), std_density))
        s.end_line()
        s.print_text('  AIR DENSITY RATIO = ')
        s.print_formatted(RATIO_FORMAT, [ratio])
        s.end_line()
        s.end_line()
        if con.answer('DO AGAIN (y/N)') not in ('Y', 'y'):
            return


if __name__ == '__main__':
    sys.exit(nb.run_reference(atmosphere, sys.argv))
