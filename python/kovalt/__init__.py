"""Small-arms exterior ballistics with Kovalt's engine, as rangecard computes it.

    import kovalt
    r = kovalt.trajectory(drag="G7", bc=0.243, velocity="2600 fps", zero="100 yd",
                          to="1000 yd", step="50 yd", cross_wind="10 mph")
    r.elevation_moa          # the elevation found for the zero, minutes of angle
    r.rows["height_in"]      # the rows: a NumPy structured array, rangecard's CSV columns
    r.to_pandas()            # the same as a DataFrame
    r.to_json()              # rangecard --format json, to the byte

Every case option of rangecard is a keyword, by its name in snake case (cross-wind:
cross_wind). A number is in rangecard's default unit for the option; a text may carry a unit
as on rangecard's command line ("800 m/s", "1000m"). The same values give the same case as
the same texts on rangecard's command line: a float is read as its repr. A bad value raises
OptionError (a ValueError) with rangecard's words; a failed computation kovalt.Error.

kovalt.cases(list_of_dicts or DataFrame, jobs=None) computes many cases on threads of its own
with the GIL released; air_density_ratio() is the atmosphere dialogue's ratio from field
conditions; DragTable holds a drag table.
"""

import inspect as _inspect
import os as _os
import sys as _sys
import textwrap as _textwrap

from . import _kovalt
from ._kovalt import STANDARD_DRAG_TABLES, DragTable, Result

__version__ = _kovalt.__version__
__all__ = [
    "OPTIONS",
    "STANDARD_DRAG_TABLES",
    "CaseList",
    "DragTable",
    "Error",
    "OptionError",
    "Result",
    "air_density_ratio",
    "cases",
    "reload_drag_tables",
    "trajectory",
]


class OptionError(ValueError):
    """A bad value of an option, refused with rangecard's words.

    option: the option's name in Python (cross_wind); value: the text the value was read as
    (None for a flag's True or False); reason: why, as rangecard says it; case: the case's
    place in a batch (from 1), or None.
    """

    def __init__(self, option, value, reason, case=None):
        self.option = option
        self.value = value
        self.reason = reason
        self.case = case
        if value is None:
            text = "%s: %s" % (option, reason)
        else:
            text = "%s %r: %s" % (option, value, reason)
        super().__init__(text if case is None else "case %d: %s" % (case, text))

    def __reduce__(self):
        return type(self), (self.option, self.value, self.reason, self.case)


class Error(Exception):
    """A failure of the engine: the computation of a case stopped.

    code: the error number (5, 6, 9, 11, ...); place: where it stopped (232: the case's inputs
    before the run); message: what failed, in plain words; case: the case's place in a batch
    (from 1), or None. The numbers are those of the README's tables under Errors.
    """

    def __init__(self, code, place, message, case=None):
        self.code = code
        self.place = place
        self.message = message
        self.case = case
        text = "error %d at %d: %s" % (code, place, message)
        super().__init__(text if case is None else "case %d: %s" % (case, text))

    def __reduce__(self):
        return type(self), (self.code, self.place, self.message, self.case)


_kovalt.set_tables_dir(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "data"))
reload_drag_tables = _kovalt.reload_drag_tables

# (python_name, rangecard_name, flag, value_name, help, field)
_OPTIONS = tuple(_kovalt.options())
OPTIONS = tuple(option[0] for option in _OPTIONS)
_FIELD_OPTIONS = tuple(option for option in _OPTIONS if option[5])


def _option_list(options):
    width = max(len(option[0]) for option in options) + 2
    lines = []
    for name, _, flag, _, help_text, _ in options:
        text = help_text + (" [True or False]" if flag else "")
        lines += _textwrap.wrap(text, 79, initial_indent="    " + name.ljust(width),
                                subsequent_indent=" " * (4 + width), break_on_hyphens=False)
    return "\n".join(lines)


def _keywords(function, names, before=()):
    parameters = list(before) + [
        _inspect.Parameter(name, _inspect.Parameter.KEYWORD_ONLY, default=None) for name in names
    ]
    function.__signature__ = _inspect.Signature(parameters)


def trajectory(**options):
    return _kovalt.trajectory(options)


trajectory.__doc__ = """One case, computed as rangecard computes it; returns a Result.

Every option of rangecard, by its name in snake case; one left out (or None) takes its
default. A number is in the unit shown; a text may carry one of the units listed, as on
rangecard's command line ("2600 fps", "100 m"). A flag is True or False.

Options (meaning, unit; the units a text may carry (default)):
%s

Raises OptionError (a ValueError) for a bad value, naming the option, with rangecard's words;
TypeError for an unknown option; kovalt.Error when the computation fails.
""" % _option_list(_OPTIONS)
_keywords(trajectory, OPTIONS)


class CaseList(list):
    """The results of kovalt.cases in input order: a Result for each case computed, and in the
    place of each case that failed its error (an OptionError or a kovalt.Error, with .case).

    unit: the range unit of the batch's frame and pictures ('yards', or 'meters' with the
    meters default), as rangecard's CSV of a cases file has one.
    """

    def __init__(self, results=(), unit="yards"):
        super().__init__(results)
        self.unit = unit

    @property
    def computed(self):
        """The Results, without the failures."""
        return [item for item in self if isinstance(item, Result)]

    @property
    def failed(self):
        """The errors of the cases that failed, in input order."""
        return [item for item in self if isinstance(item, Exception)]

    def to_pandas(self):
        """One long DataFrame of every row of every computed case: the columns `case` (its
        place, from 1) and `id`, then rangecard's CSV columns for the batch, ranges in the
        batch's unit, NaN where a case lacks a column. pandas is imported here."""
        import pandas

        return pandas.DataFrame(_kovalt.frame_columns(self, self.unit))

    def to_svg(self, *, width=800, height=500):
        """Every computed case in one SVG chart, each in its own colour; size in pixels."""
        return _kovalt.render_cases(self, "svg", width, height, False)

    def to_html(self, *, width=800, height=500):
        """The printable HTML range card, one page per computed case."""
        return _kovalt.render_cases(self, "html", width, height, False)

    def to_plot(self, *, ascii=False):
        """Every computed case in one plot for a terminal."""
        return _kovalt.render_cases(self, "plot", 800, 500, ascii)


def _is_frame(value):
    pandas = _sys.modules.get("pandas")
    return pandas is not None and isinstance(value, pandas.DataFrame)


def _frame_columns(frame):
    if not frame.columns.is_unique:
        raise ValueError("cases(): a frame's columns must have different names")
    names, columns = [], []
    for label in frame.columns:
        if not isinstance(label, str):
            raise TypeError("cases(): the column %r is no option name" % (label,))
        column = frame[label]
        values = column.tolist()
        # A missing cell takes the default, as an empty cell of a CSV cases file does.
        if column.hasnans:
            values = [None if missing else value
                      for value, missing in zip(values, column.isna().tolist())]
        names.append(label)
        columns.append(values)
    return names, columns


def cases(cases, *, jobs=None, errors="report", **defaults):
    if errors not in ("report", "raise"):
        raise ValueError("errors %r: 'report' or 'raise'" % (errors,))
    raise_errors = errors == "raise"
    if _is_frame(cases):
        names, columns = _frame_columns(cases)
        results, unit = _kovalt.cases_from_columns(names, columns, len(cases), defaults, jobs,
                                                   raise_errors)
    else:
        items = [case if isinstance(case, dict) else dict(case) for case in cases]
        results, unit = _kovalt.cases_from_dicts(items, defaults, jobs, raise_errors)
    return CaseList(results, unit)


cases.__doc__ = """Many cases at once, as rangecard computes a cases file: a CaseList.

The results are in input order, computed in parallel.

cases: a list of dicts of options (as trajectory() takes them), or a pandas DataFrame with one
column per option (a missing cell, NaN or None, takes the default). The other options are the
defaults of every case, as rangecard's command line is under --cases: a case that sets the
density ratio drops their field conditions and the other way round.

jobs: the threads computing (default: one per core); the GIL is released while they compute,
so other Python threads go on. Ctrl-C stops the batch with KeyboardInterrupt.
errors: 'report' (a failed case holds its error in its place) or 'raise' (the first failure,
in input order, is raised and the batch stops there).

A bad default raises OptionError at once; an unknown option raises TypeError.
"""
_keywords(cases, OPTIONS, [
    _inspect.Parameter("cases", _inspect.Parameter.POSITIONAL_OR_KEYWORD),
    _inspect.Parameter("jobs", _inspect.Parameter.KEYWORD_ONLY, default=None),
    _inspect.Parameter("errors", _inspect.Parameter.KEYWORD_ONLY, default="report"),
])


def air_density_ratio(**conditions):
    return _kovalt.air_density_ratio(conditions)


air_density_ratio.__doc__ = """The air density ratio of field conditions: a float.

The density of moist air under the field conditions over its density under the standard
condition, as the atmosphere dialogue computes it from the same answers (its single-precision
steps, its defaults derived from the altitude), exact rather than its five printed decimals:
the ratio rangecard computes a case with.

Conditions (meaning, unit; units (default)); temperature is the field temperature:
%s

Raises OptionError for a bad value, kovalt.Error when the computation fails.
""" % _option_list(_FIELD_OPTIONS)
_keywords(air_density_ratio, ("temperature",) + tuple(option[0] for option in _FIELD_OPTIONS))
