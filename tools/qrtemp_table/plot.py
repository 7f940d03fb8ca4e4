"""The chart of a comparison, for a slide: three panels over the input in
degrees Celsius, qtemp's error in degrees Fahrenheit, rtemp's in a unit of
its own size, and rtemp's in units in the last place.  The only module that
draws, with matplotlib, which it imports only when a chart is drawn."""

import contextlib
import errno
import io
import os
import sys
from fractions import Fraction

from .messages import Refusal, pair, readable

FORMATS = (".svg", ".png", ".pdf")
MISSING = "--plot needs matplotlib (Debian: python3-matplotlib)"

# 16:9, and at 125 dots an inch 1600 by 900 pixels.
SIZE = (12.8, 7.2)
DPI = 125
# No text under 12 points, so that a projector shows it to the back row.
SETTINGS = {
    "font.size": 14, "axes.labelsize": 14, "xtick.labelsize": 13,
    "ytick.labelsize": 13, "legend.fontsize": 13, "figure.titlesize": 18,
    # Neither a date, nor random ids, nor the maker's version: the same
    # inputs make the same file.
    "svg.fonttype": "none", "svg.hashsalt": "qrtemp-table",
}
METADATA = {
    ".svg": {"Date": None, "Creator": None},
    ".png": {"Software": None},
    ".pdf": {"CreationDate": None, "Creator": None, "Producer": None},
}

ULP_MARK = 0.5
# rtemp's errors in degrees F are shown in the unit, a power of a thousand,
# that brings the largest to at least 1.
UNITS = {0: ("°F", None), -3: ("m°F", "thousandths"),
         -6: ("µ°F", "millionths"), -9: ("n°F", "billionths"),
         -12: ("p°F", "trillionths")}
# A legend holds at most this many lines: of more pairs, it names the
# first and counts the rest in its last line.
LEGEND_LIMIT = 7
# Lines of more points than this are drawn without a dot at each.
MARKED = 150
QTEMP_COLOURS = ("tab:blue", "tab:green", "tab:purple", "tab:brown",
                 "tab:pink", "tab:olive", "tab:cyan", "tab:gray", "tab:red")
RTEMP_COLOUR = "tab:orange"


def _sorted_by_input(points):
    points = sorted(points, key=lambda point: point[0])
    return [float(c) for c, _ in points], [float(e) for _, e in points]


def _unit_power(largest):
    """The power of ten, a multiple of three, of rtemp's unit."""
    power = 0
    if largest == 0:
        return power
    while power > min(UNITS) and largest < Fraction(10) ** power:
        power -= 3
    return power


def _line(label, name, points, colour):
    x, y = _sorted_by_input(points)
    return {"label": label, "id": name, "x": x, "y": y, "colour": colour,
            "marked": len(x) <= MARKED}


def _symmetric(values, least):
    """Limits of an axis centred on 0, with room above the largest."""
    top = max([least, *(abs(float(v)) * 1.15 for v in values)])
    return (-top, top)


def chart_data(series):
    """What the chart is drawn from: the panels, each with its lines (x and
    y floats in order of the input), the lines marked across it, its limits
    if they are fixed, its title and the label of its axis; and the label
    of the input."""
    qtemp = []
    for n, one in enumerate(series):
        label = pair(one['k1'], one['k0'])
        if len(series) > LEGEND_LIMIT and n >= LEGEND_LIMIT - 1:
            label = None
        qtemp.append(_line(label, f"qtemp_k1_{one['k1']}_k0_{one['k0']}",
                           zip(one["celsius"], one["qtemp_error"]),
                           QTEMP_COLOURS[n % len(QTEMP_COLOURS)]))
    more = len(series) - LEGEND_LIMIT + 1 if len(series) > LEGEND_LIMIT \
        else 0

    # rtemp's error depends on the input alone: every input of every pair,
    # each once.
    rtemp = {}
    for one in series:
        for c, f, ulp in zip(one["celsius"], one["rtemp_error_f"],
                             one["rtemp_error_ulp"]):
            rtemp.setdefault(c, (f, ulp))
    power = _unit_power(max((abs(f) for f, _ in rtemp.values()), default=0))
    unit, name = UNITS[power]
    scaled = [(c, f / Fraction(10) ** power) for c, (f, _) in rtemp.items()]
    ulps = [(c, ulp) for c, (_, ulp) in rtemp.items()]
    f_title = f"rtemp's error in {unit}" if name is None else \
        f"rtemp's error in {unit}, {name} of a °F"
    return {
        "panels": [
            {"id": "qtemp", "lines": qtemp, "more": more, "marks": [],
             "limits": None, "title": "qtemp's error in °F",
             "label": "error (°F)"},
            {"id": "rtemp_f", "more": 0, "marks": [],
             "lines": [_line("rtemp", "rtemp_f", scaled, RTEMP_COLOUR)],
             "limits": _symmetric((f for _, f in scaled), 1.0),
             "title": f_title, "label": f"error ({unit})"},
            {"id": "rtemp_ulp", "more": 0,
             "lines": [_line("rtemp", "rtemp_ulp", ulps, RTEMP_COLOUR)],
             "marks": [{"y": ULP_MARK, "label": f"±{ULP_MARK:g} ULP",
                        "id": "half_ulp_above"},
                       {"y": -ULP_MARK, "label": None,
                        "id": "half_ulp_below"}],
             "limits": _symmetric((u for _, u in ulps), 0.75),
             "title": "rtemp's error in units in the last place of its "
                      "float (ULP)",
             "label": "error (ULP)"},
        ],
        "x_label": "input (°C)",
    }


@contextlib.contextmanager
def _system_packages():
    """The system's site folders on the search path, where the interpreter
    started without them (-S), for as long as matplotlib is at work: it
    imports parts of itself and of what it needs as it draws."""
    import site
    added = [folder for folder in site.getsitepackages()
             if folder not in sys.path]
    sys.path.extend(added)
    try:
        yield
    finally:
        for folder in added:
            sys.path.remove(folder)


# Read by matplotlib as it is imported: a backend it may refuse, and a
# settings file of the caller's.
HIDDEN = ("MPLBACKEND", "MATPLOTLIBRC")


def _writable(folder):
    """Whether matplotlib would keep its files in folder, as it decides."""
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError:
        return False
    return os.path.isdir(folder) and os.access(folder, os.W_OK)


def _own_folders():
    """matplotlib's folders of settings and of cache, where it looks for
    them, or None where no home can be found."""
    named = os.environ.get("MPLCONFIGDIR")
    if named:
        return [named]
    home = os.path.expanduser("~")
    if not os.path.isabs(home):
        return None
    return [os.path.join(os.environ.get(base) or os.path.join(home, leaf),
                         "matplotlib")
            for base, leaf in (("XDG_CONFIG_HOME", ".config"),
                               ("XDG_CACHE_HOME", ".cache"))]


@contextlib.contextmanager
def _quiet_import():
    """matplotlib imported from its own defaults alone, and without a word
    on standard error, the process left as it was after.  Its folders are
    kept where it keeps them, so that its font cache is built once; where
    they cannot be written it would make a temporary one of its own, say
    so, and name it in the environment, so a temporary folder of the
    tool's stands in for them and is removed once matplotlib has read its
    settings and written its cache.  A matplotlibrc in the working folder
    is read before any other, so the import is made from the root."""
    # pylint: disable=import-outside-toplevel
    import logging
    import shutil
    import tempfile
    saved = {name: os.environ.get(name) for name in (*HIDDEN, "MPLCONFIGDIR")}
    folders = _own_folders()
    folder = None
    if folders is None or not all(_writable(f) for f in folders):
        with contextlib.suppress(OSError):
            folder = tempfile.mkdtemp(prefix="qrtemp-table-matplotlib-")
    logger = logging.getLogger("matplotlib")
    handlers, propagate = logger.handlers, logger.propagate
    here = None
    if os.path.lexists("matplotlibrc"):
        here = os.open(".", os.O_PATH | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        for name in HIDDEN:
            os.environ.pop(name, None)
        if folder is not None:
            os.environ["MPLCONFIGDIR"] = folder
        logger.handlers, logger.propagate = [logging.NullHandler()], False
        if here is not None:
            os.chdir("/")
        yield
    finally:
        if here is not None:
            os.fchdir(here)
            os.close(here)
        logger.handlers, logger.propagate = handlers, propagate
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)


def _matplotlib():
    """matplotlib, and its figure and raster canvas."""
    # pylint: disable=import-outside-toplevel
    first = "matplotlib.figure" not in sys.modules
    try:
        with _quiet_import() if first else contextlib.nullcontext():
            import matplotlib
            from matplotlib.backends.backend_agg import FigureCanvasAgg
            from matplotlib.figure import Figure
    except ImportError:
        raise Refusal(MISSING) from None
    return matplotlib, Figure, FigureCanvasAgg


def _figure(data, title, Figure, FigureCanvasAgg):
    figure = Figure(figsize=SIZE, dpi=DPI, layout="constrained")
    FigureCanvasAgg(figure)
    panels = figure.subplots(len(data["panels"]), 1, sharex=True,
                             gridspec_kw={"height_ratios": (3, 2, 2)})
    for axes, panel in zip(panels, data["panels"]):
        axes.set_gid(f"panel_{panel['id']}")
        axes.grid(True, color="0.9")
        axes.axhline(0, color="0.6", linewidth=0.8)
        for line in panel["lines"]:
            axes.plot(line["x"], line["y"], gid=line["id"],
                      color=line["colour"], linewidth=1.5,
                      **({} if line["label"] is None
                         else {"label": line["label"]}),
                      **({"marker": ".", "markersize": 6} if line["marked"]
                         else {}))
        for mark in panel["marks"]:
            axes.axhline(mark["y"], color="0.4", linestyle="--", linewidth=1,
                         gid=mark["id"],
                         **({} if mark["label"] is None
                            else {"label": mark["label"]}))
        if panel["limits"] is not None:
            axes.set_ylim(*panel["limits"])
        axes.ticklabel_format(axis="y", style="plain", useOffset=False)
        axes.set_title(panel["title"], loc="left")
        axes.set_ylabel(panel["label"])
        handles, labels = axes.get_legend_handles_labels()
        if panel["more"]:
            handles.append(axes.plot([], [], linestyle="none")[0])
            labels.append(f"and {panel['more']} more pairs")
        # Beside the data, never on it.
        axes.legend(handles, labels, loc="upper left",
                    bbox_to_anchor=(1.01, 1), borderaxespad=0)
    panels[-1].set_xlabel(data["x_label"])
    figure.align_ylabels(panels)
    figure.suptitle(title)
    return figure


def _suffix(path):
    suffix = os.path.splitext(path)[1]
    if suffix not in FORMATS:
        raise Refusal(f"--plot: {readable(path)} does not end in "
                      ".svg, .png or .pdf")
    return suffix


def _refused(path, reason):
    return Refusal(f"cannot write {readable(path)}: {reason}")


def _unnamed(folder):
    """A file in folder with no name yet, open for writing; None where the
    system or its file system cannot make one, or cannot name it later
    (no /proc)."""
    flag = getattr(os, "O_TMPFILE", None)
    if flag is None or not os.path.isdir("/proc/self/fd"):
        return None
    try:
        return os.open(folder, flag | os.O_WRONLY | os.O_CLOEXEC, 0o666)
    except OSError as error:
        # A file system without them, or a kernel that reads the flag as
        # a folder's.
        if error.errno in (errno.EOPNOTSUPP, errno.EISDIR):
            return None
        raise


def _name(fd, path):
    """Gives the unnamed file open as fd the name path."""
    # Through linkat(2), which follows /proc's link to the open file (a
    # bare link(2) would link the link itself); given a folder's
    # descriptor, os.link calls it.
    proc = os.open("/proc/self/fd", os.O_RDONLY | os.O_DIRECTORY
                   | os.O_CLOEXEC)
    try:
        os.link(str(fd), path, src_dir_fd=proc)
    finally:
        os.close(proc)


def _passing(path):
    folder, name = os.path.split(path)
    return os.path.join(folder, f".{name}.{os.getpid()}.partial")


def check(path):
    """Refuses, before anything runs, a chart that could not be drawn: a
    file name of no known format, a folder that is not there, a folder in
    the file's place, a folder that cannot be written, or no matplotlib to
    draw with."""
    _suffix(path)
    folder = os.path.dirname(path) or "."
    for failed, number in ((not os.path.isdir(folder), errno.ENOENT),
                           (os.path.isdir(path), errno.EISDIR)):
        if failed:
            raise _refused(path, os.strerror(number))
    try:
        fd = _unnamed(folder)
        if fd is None:
            passing = _passing(path)
            fd = os.open(passing, os.O_WRONLY | os.O_CREAT | os.O_EXCL
                         | os.O_CLOEXEC, 0o666)
            os.remove(passing)
        os.close(fd)
    except OSError as error:
        raise _refused(path, error.strerror) from None
    with _system_packages():
        _matplotlib()


@contextlib.contextmanager
def _drawn(series, title):
    """The chart's figure, with the settings it is drawn in for as long as
    the context lasts."""
    data = chart_data(series)
    with _system_packages():
        matplotlib, Figure, FigureCanvasAgg = _matplotlib()
        with matplotlib.rc_context():
            # matplotlib's own defaults, whatever a matplotlibrc says.
            matplotlib.rcdefaults()
            matplotlib.rcParams.update(SETTINGS)
            yield _figure(data, title, Figure, FigureCanvasAgg)


def _render(series, title, file, suffix):
    with _drawn(series, title) as figure:
        figure.savefig(file, format=suffix[1:], metadata=METADATA[suffix])


def figure(series, title):
    """The chart as a matplotlib Figure, for a caller to show or save."""
    with _drawn(series, title) as made:
        return made


def usable(what):
    """Refuses what needs matplotlib, before anything runs, where there is
    none."""
    try:
        with _system_packages():
            _matplotlib()
    except Refusal:
        raise Refusal(f"{what} needs matplotlib (Debian: "
                      "python3-matplotlib)") from None


def svg_text(series, title):
    """The chart as an SVG document, its text as text, the same for the
    same series and title."""
    content = io.BytesIO()
    _render(series, title, content, ".svg")
    return content.getvalue().decode("utf-8")


def draw(path, series, title):
    """Draws the chart of series (one dict per pair of constants, of k1,
    k0, and the lists celsius, qtemp_error, rtemp_error_f in degrees F and
    rtemp_error_ulp) into path, whose suffix names the format.  The file
    appears whole or not at all, even if the tool is killed: it is drawn
    into a file with no name, which is named beside path and put in its
    place at once."""
    suffix = _suffix(path)
    passing = _passing(path)
    named = False
    try:
        fd = _unnamed(os.path.dirname(path) or ".")
        if fd is None:
            fd = os.open(passing, os.O_WRONLY | os.O_CREAT | os.O_TRUNC
                         | os.O_CLOEXEC, 0o666)
            named = True
        with open(fd, "wb") as f:
            _render(series, title, f, suffix)
            f.flush()
            if not named:
                with contextlib.suppress(FileNotFoundError):
                    os.remove(passing)
                _name(fd, passing)
                named = True
        os.replace(passing, path)
    except BaseException as error:
        if named:
            with contextlib.suppress(OSError):
                os.remove(passing)
        if isinstance(error, OSError):
            raise _refused(path, error.strerror) from None
        raise


def series_of(rows, series):
    """Adds rows to the chart's series, {(k1, k0): series}, one for each
    pair of constants."""
    for row in rows:
        target = series.setdefault((row["k1"], row["k0"]), {
            "k1": row["k1"], "k0": row["k0"], "celsius": [],
            "qtemp_error": [], "rtemp_error_f": [], "rtemp_error_ulp": []})
        target["celsius"].append(row.get("given", row["celsius"]))
        for name in ("qtemp_error", "rtemp_error_f", "rtemp_error_ulp"):
            target[name].append(row[name])


def chart_title(series):
    if len(series) == 1:
        return (f"qtemp with {pair(series[0]['k1'], series[0]['k0'])}, "
                "and rtemp, against C x 9/5 + 32")
    return (f"qtemp with {len(series)} pairs of k1 and k0, and rtemp, "
            "against C x 9/5 + 32")
