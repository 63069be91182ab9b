"""Independent model of the console layer of both programs, for the end-to-end tests.

The free and formatted number forms, the answer items and the text-to-number conversion, the
screen and printer channels (fit rule, zones, tab_to, line ends) and the questions with
defaults, all producing the plain transcript that the programs write when standard output is
not a terminal.
"""

import decimal
import math
import struct
import sys
from fractions import Fraction

SINGLE_DIGITS = 7
DOUBLE_DIGITS = 15
LINE_WIDTH = 80
ZONE_WIDTH = 14
LINE_CAPACITY = 255

# Enough precision for the exact expansion of any double with its decimals.
_DECIMALS = decimal.Context(prec=1000, rounding=decimal.ROUND_HALF_UP)


class ProgramStop(Exception):
    """An error stop: the program ends with the report "Error <code>"."""

    def __init__(self, code):
        super().__init__(code)
        self.code = code


class EndOfInput(Exception):
    """The answers are used up: the program ends at once with status 0."""


# ---------------------------------------------------------------------------------------------
# Checked arithmetic: a fault ends the program with its error number.

def finite(x):
    """x itself; error 6 when it is not finite."""
    if math.isinf(x) or math.isnan(x):
        raise ProgramStop(6)
    return x


def div(a, b):
    """a / b; error 11 for a zero divisor, 6 for a non-finite quotient."""
    if b == 0.0:
        raise ProgramStop(11)
    return finite(a / b)


def csqrt(x):
    """Square root; error 5 for a negative argument."""
    if x < 0.0:
        raise ProgramStop(5)
    return finite(math.sqrt(x))


def cexp(x):
    """exp; error 6 when the result is out of range."""
    try:
        return finite(math.exp(x))
    except OverflowError:
        raise ProgramStop(6) from None


def cpow(base, exponent):
    """A real power; error 5 for a negative base with a non-integer exponent."""
    if base < 0.0 and exponent != math.floor(exponent):
        raise ProgramStop(5)
    if base == 0.0 and exponent < 0.0:
        raise ProgramStop(11)
    try:
        return finite(math.pow(base, exponent))
    except OverflowError:
        raise ProgramStop(6) from None


def f32(x):
    """x rounded to single precision (round to nearest even); error 6 beyond the single range."""
    finite(x)
    try:
        return finite(struct.unpack('f', struct.pack('f', x))[0])
    except OverflowError:
        raise ProgramStop(6) from None


def to_double(value):
    """An exact Fraction rounded to the nearest double; error 6 beyond the double range."""
    try:
        return float(value)
    except OverflowError:
        raise ProgramStop(6) from None


# ---------------------------------------------------------------------------------------------
# Number forms.

def _eighteen_digits(magnitude):
    """The 18 significant digits of a positive magnitude (round half even) and its exponent e,
    with the magnitude = 0.d x 10^e."""
    mantissa, exponent = format(magnitude, '.17e').split('e')
    return mantissa.replace('.', ''), int(exponent) + 1


def format_number(value, digits):
    """The free form: sign position, at most `digits` significant digits, a trailing space."""
    if value == 0:
        return ' 0 '
    ds, e = _eighteen_digits(abs(value))
    d = ds[:digits]
    if ds[digits] >= '5':
        bumped = str(int(d) + 1)
        if len(bumped) > digits:
            e += 1
        d = bumped[:digits]
    d = d.rstrip('0')
    n = len(d)
    sign = '-' if value < 0 else ' '
    if e >= n:
        if e <= digits:
            return sign + d + '0' * (e - n) + ' '
    elif n - e <= digits:
        if e > 0:
            return sign + d[:e] + '.' + d[e:] + ' '
        return sign + '.' + '0' * (-e) + d + ' '
    text = sign + d[0]
    if n > 1:
        text += '.' + d[1:]
    return text + 'E' + ('+' if e - 1 >= 0 else '-') + str(abs(e - 1)) + ' '


class NumericFormat:
    """A format text of "#" fields and its read position."""

    def __init__(self, text):
        self.text = text
        self.position = 0

    def _field_starts(self, i):
        t = self.text
        return t[i] == '#' or (t[i] == '.' and i + 1 < len(t) and t[i + 1] == '#')

    def next_piece(self, value):
        """Literal text before the next field, the field filled with `value`, and the literal
        text after it up to the following field (or the end, where the position returns to 0)."""
        t = self.text
        i = self.position
        piece = ''
        while i < len(t) and not self._field_starts(i):
            piece += t[i]
            i += 1
        if i == len(t):
            raise ValueError('format without a field: ' + t)
        integer_places = 0
        while i < len(t) and t[i] == '#':
            integer_places += 1
            i += 1
        has_point = False
        decimals = 0
        if i < len(t) and t[i] == '.':
            has_point = True
            i += 1
            while i < len(t) and t[i] == '#':
                decimals += 1
                i += 1
        piece += _fill_field(value, integer_places, has_point, decimals)
        while i < len(t) and not self._field_starts(i):
            piece += t[i]
            i += 1
        self.position = 0 if i == len(t) else i
        return piece


def _fill_field(value, integer_places, has_point, decimals):
    magnitude = abs(value)
    if magnitude == 0:
        exact = decimal.Decimal(0)
    else:
        exact = decimal.Decimal(format(magnitude, '.17e'))
    rounded = exact.quantize(decimal.Decimal(1).scaleb(-decimals), context=_DECIMALS)
    text = format(rounded, 'f')
    int_text, _, dec_text = text.partition('.')
    int_text = int_text.lstrip('0')
    k = len(int_text)
    negative = value < 0
    available = integer_places - 1 if negative else integer_places
    width = integer_places + decimals + (1 if has_point else 0)
    prefix = ''
    if k > available:
        width += k - available
        prefix = '%'
    body = '-' if negative else ''
    if k > 0:
        body += int_text
    elif available >= 1:
        body += '0'
    if has_point:
        body += '.' + dec_text.ljust(decimals, '0')[:decimals]
    return prefix + body.rjust(width)


def format_all(fmt, values):
    """The whole text of one formatted print of `values` through `fmt` (for checks)."""
    nf = NumericFormat(fmt)
    return ''.join(nf.next_piece(v) for v in values)


# ---------------------------------------------------------------------------------------------
# Answer items and the text-to-number conversion.

_BLANKS = ' \t\n'


class InputLine:
    """One typed line and the read position of its items."""

    def __init__(self, text):
        self.text = text
        self.position = 0


def next_text(line):
    """The next item: quoted text, or text up to a comma (trailing blanks kept)."""
    t = line.text
    p = line.position
    while p < len(t) and t[p] in _BLANKS:
        p += 1
    if p >= len(t):
        line.position = p
        return ''
    if t[p] == '"':
        q = t.find('"', p + 1)
        if q < 0:
            item = t[p + 1:]
            p = len(t)
        else:
            item = t[p + 1:q]
            p = q + 1
            while p < len(t) and t[p] in _BLANKS:
                p += 1
            if p < len(t) and t[p] == ',':
                p += 1
    else:
        q = t.find(',', p)
        if q < 0:
            item = t[p:]
            p = len(t)
        else:
            item = t[p:q]
            p = q + 1
    line.position = p
    return item


_BASES = {'H': 16, 'h': 16, 'O': 8, 'o': 8, 'Q': 8, 'q': 8, 'B': 2, 'b': 2}


def parse_number(text):
    """The number at the start of `text` as an exact Fraction (0 when there is none)."""
    i = 0
    while i < len(text) and text[i] in _BLANKS:
        i += 1
    if i < len(text) and text[i] == '&':
        i += 1
        base = 8
        if i < len(text) and text[i] in _BASES:
            base = _BASES[text[i]]
            i += 1
        value = 0
        count = 0
        while i < len(text):
            digit = '0123456789abcdef'.find(text[i].lower())
            if digit < 0 or digit >= base:
                break
            value = value * base + digit
            count += 1
            i += 1
        if count == 0 or value > 0xFFFF:
            return Fraction(0)
        return Fraction(value - 0x10000 if value >= 0x8000 else value)
    negative = False
    if i < len(text) and text[i] in '+-':
        negative = text[i] == '-'
        i += 1
    digits = ''
    after_point = 0
    point_seen = False
    while i < len(text):
        ch = text[i]
        if '0' <= ch <= '9':
            digits += ch
            if point_seen:
                after_point += 1
        elif ch == '.' and not point_seen:
            point_seen = True
        else:
            break
        i += 1
    exponent = 0
    if digits and i < len(text) and text[i] in 'EeDd':
        i += 1
        exponent_negative = False
        if i < len(text) and text[i] in '+-':
            exponent_negative = text[i] == '-'
            i += 1
        while i < len(text) and '0' <= text[i] <= '9':
            exponent = min(exponent * 10 + int(text[i]), 9999)
            i += 1
        if exponent_negative:
            exponent = -exponent
    significant = digits.lstrip('0')
    if not significant:
        return Fraction(0)
    dropped = max(0, len(significant) - 18)
    significant = significant[:18]
    total = exponent - after_point + dropped
    if total <= -4933:
        return Fraction(0)
    if total >= 4933:
        value = Fraction(2 ** 127)
    else:
        value = Fraction(int(significant)) * Fraction(10) ** total
    return -value if negative else value


# ---------------------------------------------------------------------------------------------
# Output channels.

class Channel:
    """The column, the fit rule, zones, tab_to and line ends shared by screen and printer."""

    def column(self):
        raise NotImplementedError

    def send_char(self, ch):
        raise NotImplementedError

    def end_line(self):
        raise NotImplementedError

    def send(self, text):
        for ch in text:
            self.send_char(ch)

    def print_text(self, text):
        """The fit rule on the whole text, then its characters."""
        if not text:
            return
        if len(text) <= LINE_WIDTH and self.column() + len(text) - 1 > LINE_WIDTH:
            self.end_line()
        self.send(text)

    def print_number(self, value, digits=DOUBLE_DIGITS):
        self.print_text(format_number(value, digits))

    def print_formatted(self, fmt, values):
        nf = NumericFormat(fmt)
        for v in values:
            self.print_text(nf.next_piece(v))

    def next_zone(self):
        c = self.column()
        start = ((c - 1) // ZONE_WIDTH + 1) * ZONE_WIDTH + 1
        if start - 1 + ZONE_WIDTH >= LINE_WIDTH:
            self.end_line()
            return
        while self.column() < start:
            self.send_char(' ')

    def tab_to(self, n):
        target = (n - 1) % LINE_WIDTH + 1 if 1 <= n <= 256 else 1
        if self.column() > target:
            self.end_line()
        while self.column() < target:
            self.send_char(' ')


class Screen(Channel):
    """The screen as a transcript: one "\\n" every time the cursor leaves a row downward."""

    def __init__(self):
        self.rows = []
        self.current = []

    def column(self):
        return len(self.current) + 1

    def send_char(self, ch):
        self.current.append(ch)
        if len(self.current) == LINE_WIDTH:
            self.end_line()

    def end_line(self):
        self.rows.append(''.join(self.current) + '\n')
        self.current = []

    def clear_screen(self):
        if self.current:
            self.end_line()

    def transcript(self):
        """Everything written; an unfinished last row gets its line end too."""
        return ''.join(self.rows) + (''.join(self.current) + '\n' if self.current else '')


class Printer(Channel):
    """The printer byte stream: CR LF after 80 printable characters and at every line end."""

    def __init__(self):
        self.data = bytearray()
        self.count = 0
        self.used = False

    def column(self):
        return self.count + 1

    def send_char(self, ch):
        self.used = True
        self.data += ch.encode('latin-1')
        if ord(ch) >= 32:
            self.count += 1
            if self.count == LINE_WIDTH:
                self.data += b'\r\n'
                self.count = 0

    def end_line(self):
        self.used = True
        self.data += b'\r\n'
        self.count = 0


# ---------------------------------------------------------------------------------------------
# Keyboard and questions.

class Keys:
    """The answers file: one key per byte, "\\n" is ENTER."""

    def __init__(self, data):
        self.data = data.decode('latin-1')
        self.position = 0

    def at_end(self):
        return self.position >= len(self.data)

    def next_key(self):
        ch = self.data[self.position]
        self.position += 1
        return ch


class Console:
    """The screen and the keyboard of one program run."""

    def __init__(self, keys):
        self.screen = Screen()
        self.keys = keys

    def read_line(self, prompt=None):
        """Prompt (no fit rule) and "? ", one edited line with echo, then the line end."""
        screen = self.screen
        if prompt:
            screen.send(prompt)
        screen.print_text('? ')
        if self.keys.at_end():
            raise EndOfInput()
        text = []
        while not self.keys.at_end():
            ch = self.keys.next_key()
            if ch in '\n\r':
                break
            if ch == '\x08':
                if text:
                    text.pop()
                    _erase_back(screen)
            elif ch == '\x1b':
                while text:
                    text.pop()
                    _erase_back(screen)
            elif len(text) < LINE_CAPACITY:
                text.append(ch)
                screen.send_char(ch)
        screen.end_line()
        return InputLine(''.join(text))

    def answer(self, prompt=None):
        return next_text(self.read_line(prompt))

    def ask_number(self, value):
        """64-bit question: the default in free form with 15 digits."""
        s = self.screen
        s.print_text(' [')
        s.print_number(value, DOUBLE_DIGITS)
        s.print_text('] ')
        item = self.answer()
        return to_double(parse_number(item)) if item else value

    def ask_single(self, value):
        """32-bit question: the default with 7 digits, the answer rounded to single."""
        s = self.screen
        s.print_text(' [')
        s.print_number(value, SINGLE_DIGITS)
        s.print_text('] ')
        item = self.answer()
        return f32(to_double(parse_number(item))) if item else value

    def ask_number_fixed(self, value):
        """64-bit question with the default shown through "###.###"."""
        s = self.screen
        s.print_text(' [ ')
        s.print_formatted('###.###', [value])
        s.print_text(' ] ')
        item = self.answer()
        return to_double(parse_number(item)) if item else value

    def ask_text(self, value):
        """Text question: the answer replaces the default when it is not empty."""
        s = self.screen
        s.print_text(' [ ')
        s.print_text(value)
        s.print_text(' ] ')
        item = self.answer()
        return item if item else value


def _erase_back(screen):
    # Only within the current row: the answers of the tests never erase across a wrap.
    if screen.current:
        screen.current.pop()


def run_dialogue(dialogue, answers):
    """Runs `dialogue(console, printer)` on the answer bytes. Gives the transcript (cut after
    "Error N" at an error stop), the exit status, and the printer bytes (None when nothing was
    printed)."""
    console = Console(Keys(answers))
    printer = Printer()
    status = 0
    try:
        dialogue(console, printer)
    except EndOfInput:
        pass
    except ProgramStop as stop:
        console.screen.end_line()
        console.screen.print_text('Error %d' % stop.code)
        status = stop.code
    return console.screen.transcript(), status, bytes(printer.data) if printer.used else None


def run_reference(dialogue, argv):
    """The command line of a reference program: ANSWERS_FILE [--printer PATH]. Writes the
    transcript to stdout and the printer bytes to PATH when a copy was printed; returns the
    exit status."""
    args = list(argv[1:])
    printer_path = None
    if '--printer' in args:
        at = args.index('--printer')
        printer_path = args[at + 1]
        del args[at:at + 2]
    if len(args) != 1:
        sys.stderr.write('usage: %s ANSWERS_FILE [--printer PATH]\n' % argv[0])
        return 2
    with open(args[0], 'rb') as f:
        transcript, status, printed = run_dialogue(dialogue, f.read())
    sys.stdout.buffer.write(transcript.encode('latin-1'))
    sys.stdout.flush()
    if printer_path is not None and printed is not None:
        with open(printer_path, 'wb') as f:
            f.write(printed)
    return status
