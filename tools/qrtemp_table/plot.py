"""The chart of a comparison, for a slide: three panels over the input in
degrees Celsius, qtemp's error in degrees Fahrenheit, rtemp's in a unit of
its own size, and rtemp's in units in the last place.  The only module that
draws, with matplotlib, which it imports only when a chart is drawn."""

import contextlib
import errno
import io
import math
import os
import sys
from fractions import Fraction

from .messages import Refusal, pair, readable

FORMATS = (".svg", ".png", ".pdf")
# Another python3 may have it: the refusal names the one that runs.
MISSING = "{what}: {python} has no matplotlib (Debian: python3-matplotlib)"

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
# The legend names this many pairs at most: of more, those with the largest
# errors, and counts the rest in its last line.
LEGEND_LIMIT = 12
# A line of up to MARKED points has a dot at each; of more than JOINED, its
# points are not joined, which would fill the panel with zig-zags; of more
# than BANDED, each of BINS bins is drawn as the band from its least to its
# greatest value.
MARKED = 150
JOINED = 300
BANDED = 2000
BINS = 1000
# An axis whose numbers reach this is scaled by a power of a thousand.
SCALED = 10**6
# The largest powers of two on either side of zero where rtemp's unit in the
# last place doubles that are marked.
DOUBLINGS = 3
# A label of the legend longer than this is broken before k0, so that the
# legend keeps within a sixth of the chart's width.
LABEL_WIDTH = 14
WRAP_LABELS = 8
QTEMP_COLOURS = ("tab:blue", "tab:green", "tab:purple", "tab:brown",
                 "tab:pink", "tab:olive", "tab:cyan", "tab:gray", "tab:red")
RTEMP_COLOUR = "tab:orange"
UNNAMED_COLOUR = "0.7"
ERRORS = ("qtemp_error", "rtemp_error_f", "rtemp_error_ulp")


def _unit_power(largest):
    """The power of ten, a multiple of three, of rtemp's unit."""
    power = 0
    if largest == 0:
        return power
    while power > min(UNITS) and largest < Fraction(10) ** power:
        power -= 3
    return power


def _scale_power(largest):
    """The power of a thousand by which an axis reaching largest is shown:
    0 below a million."""
    if largest < SCALED:
        return 0
    power = 6
    while largest >= 10.0 ** (power + 3):
        power += 3
    return power


def _scaled_label(label, power):
    """An axis's label with its scale: error (°F) becomes error (×10^6
    °F)."""
    if not power:
        return label
    name, _, unit = label.partition(" (")
    return f"{name} (×10^{power} {unit}"


def binned(entry, count=BINS):
    """A series of points in the form of bins: for each of count bins of
    equal width across the inputs, the least and greatest of each error,
    None for a bin without inputs."""
    celsius = [float(c) for c in entry["celsius"]]
    low, high = min(celsius), max(celsius)
    width = (high - low) / count or 1.0
    edges = [low + i * width for i in range(count)] + [high]
    bins = {"edges": edges, "count": [0] * count}
    for name in ERRORS:
        bins[name] = [None] * count
    for n, c in enumerate(celsius):
        i = min(int((c - low) / width), count - 1)
        bins["count"][i] += 1
        for name in ERRORS:
            value = float(entry[name][n])
            band = bins[name][i]
            bins[name][i] = [value, value] if band is None else \
                [min(band[0], value), max(band[1], value)]
    return {"k1": entry.get("k1"), "k0": entry.get("k0"), "bins": bins,
            "wraps": _stretches(entry)}


def _ordered(entry):
    """The points of a series in order of the input: (°C, errors, turns)."""
    turns = entry.get("turns") or [0] * len(entry["celsius"])
    return sorted(zip(entry["celsius"], *(entry[name] for name in ERRORS),
                      turns), key=lambda point: point[0])


def _stretches(entry):
    """The stretches of input, in °C, over which qtemp wraps: from half way
    to the input before the first that wraps to half way to the one after
    the last."""
    points = _ordered(entry)
    found, first = [], None
    for n, point in enumerate(points):
        wraps = point[-1] != 0
        if wraps and first is None:
            first = n
        if first is not None and (not wraps or n == len(points) - 1):
            last = n if wraps else n - 1
            found.append([_between(points, first - 1, first),
                          _between(points, last, last + 1)])
            first = None
    return found


def _merged(spans):
    """Stretches that overlap or meet, of any pairs, as one."""
    merged = []
    for a, b in sorted(spans):
        if merged and a <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], b)
        else:
            merged.append([a, b])
    return merged


def _between(points, before, after):
    """Half way between two neighbouring inputs, or the end of the range."""
    if before < 0:
        return float(points[after][0])
    if after >= len(points):
        return float(points[before][0])
    return (float(points[before][0]) + float(points[after][0])) / 2


def _line(label, name, entry, error, colour, unit=1):
    """A panel's line of one error of a series, drawn as the number of its
    points says: joined, with a dot at each or none; as points alone; or as
    bands.  Joined, it is broken where qtemp's wrapping changes."""
    line = {"label": label, "id": name, "colour": colour}
    if "bins" not in entry and len(entry["celsius"]) > BANDED:
        entry = binned(entry)
    if "bins" in entry:
        bins = entry["bins"]
        line.update(style="band", edges=[float(e) for e in bins["edges"]],
                    low=[None if b is None else float(b[0]) / unit
                         for b in bins[error]],
                    high=[None if b is None else float(b[1]) / unit
                          for b in bins[error]])
        return line
    points = _ordered(entry)
    index = 1 + ERRORS.index(error)
    count = len(points)
    line.update(style="dots" if count <= MARKED else
                "line" if count <= JOINED else "points",
                x=[float(p[0]) for p in points],
                y=[float(p[index] / unit) for p in points],
                breaks=[n for n in range(1, count)
                        if points[n][-1] != points[n - 1][-1]])
    return line


def _largest(entry):
    if "bins" in entry:
        return max(abs(float(v)) for band in entry["bins"]["qtemp_error"]
                   if band is not None for v in band)
    return max((abs(v) for v in entry["qtemp_error"]), default=0)


def _named(series):
    """The indices of the pairs the legend names: all of up to
    LEGEND_LIMIT, else those of the largest errors (the first of equals)."""
    if len(series) <= LEGEND_LIMIT:
        return set(range(len(series)))
    ranked = sorted(range(len(series)),
                    key=lambda n: (-_largest(series[n]), n))
    return set(ranked[:LEGEND_LIMIT])


def _label(k1, k0):
    label = pair(k1, k0)
    return label if len(label) <= LABEL_WIDTH else pair(k1, k0, between="\n")


def _rtemp(series):
    """rtemp's error, which depends on the input alone: the bins of the
    first binned series, else every input of every pair, each once."""
    for entry in series:
        if "bins" in entry:
            return entry
    points = {}
    for entry in series:
        for c, f, ulp in zip(entry["celsius"], entry["rtemp_error_f"],
                             entry["rtemp_error_ulp"]):
            points.setdefault(c, (f, ulp))
    return {"celsius": list(points),
            "qtemp_error": [0] * len(points),
            "rtemp_error_f": [f for f, _ in points.values()],
            "rtemp_error_ulp": [u for _, u in points.values()]}


def _extent(line):
    """The least and greatest value of a line, and of its input."""
    if line["style"] == "band":
        values = [v for band in (line["low"], line["high"]) for v in band
                  if v is not None]
        return values, line["edges"]
    return line["y"], line["x"]


def _doublings(low, high):
    """The inputs in °C, within low to high, where the float of rtemp's
    result crosses a power of two, 2^k °F, and its unit in the last place
    doubles: the few largest on either side of zero, as (°C, °F)."""
    ends = [c * 9 / 5 + 32 for c in (low, high)]
    found = []
    for sign in (1, -1):
        top = max(sign * f for f in ends)
        power = 2.0 ** math.floor(math.log2(top)) if top >= 1 else 0
        marks = []
        while power >= 1 and len(marks) < DOUBLINGS:
            if ends[0] < sign * power < ends[1]:
                marks.append(((sign * power - 32) * 5 / 9, sign * power))
            power /= 2
        found += marks
    return sorted(found)


def _scale(panel):
    """Scales a panel's values where they reach a million or more."""
    values = [v for line in panel["lines"] for v in _extent(line)[0]]
    power = _scale_power(max((abs(v) for v in values), default=0))
    panel["label"] = _scaled_label(panel["label"], power)
    if power:
        factor = 10.0 ** power
        for line in panel["lines"]:
            for key in ("y", "low", "high"):
                if key in line:
                    line[key] = [None if v is None else v / factor
                                 for v in line[key]]
        panel["marks"] = [dict(m, y=m["y"] / factor)
                          for m in panel["marks"]]


def _scale_inputs(data):
    """Scales every panel's input, which they share, where it reaches a
    million or more."""
    inputs = [v for p in data["panels"] for line in p["lines"]
              for v in _extent(line)[1]]
    power = _scale_power(max((abs(v) for v in inputs), default=0))
    data["x_label"] = _scaled_label(data["x_label"], power)
    if not power:
        return
    factor = 10.0 ** power
    for panel in data["panels"]:
        for line in panel["lines"]:
            for key in ("x", "edges"):
                if key in line:
                    line[key] = [v / factor for v in line[key]]
        panel["spans"] = [[a / factor, b / factor] for a, b in panel["spans"]]
        panel["doublings"] = [dict(d, x=d["x"] / factor)
                              for d in panel["doublings"]]


def _symmetric(values, least):
    """Limits of an axis centred on 0, with room above the largest."""
    top = max([least, *(abs(float(v)) * 1.15 for v in values)])
    return (-top, top)


def _qtemp_panel(series):
    named = _named(series)
    lines, spans = [], []
    for n, entry in enumerate(series):
        label = _label(entry["k1"], entry["k0"]) if n in named else None
        colour = QTEMP_COLOURS[n % len(QTEMP_COLOURS)] if n in named \
            else UNNAMED_COLOUR
        line = _line(label, f"qtemp_k1_{entry['k1']}_k0_{entry['k0']}",
                     entry, "qtemp_error", colour)
        # Past the colours, the named lines are told apart by their dashes.
        line["dashed"] = n in named and \
            sorted(named).index(n) >= len(QTEMP_COLOURS)
        lines.append(line)
        spans += entry.get("wraps", []) if "bins" in entry \
            else _stretches(entry)
    return {"id": "qtemp", "lines": lines, "more": len(series) - len(named),
            "marks": [], "spans": _merged(spans), "doublings": [], "limits": None,
            "title": "qtemp's error in °F", "label": "error (°F)"}


def chart_data(series):
    """What the chart is drawn from: the panels, each with its lines (in
    order of the input: x and y floats, and where a joined line breaks; or
    bins' edges and bands), the lines marked across it, the stretches where
    qtemp wraps, the inputs where rtemp's unit doubles, its limits if they
    are fixed, its title and the label of its axis; and the label of the
    input.  Axes that reach a million or more are scaled, and say so."""
    qtemp = _qtemp_panel(series)
    rtemp = _rtemp(series)
    largest = max((abs(v) for v in (
        [v for band in rtemp["bins"]["rtemp_error_f"] if band is not None
         for v in band] if "bins" in rtemp else rtemp["rtemp_error_f"])),
        default=0)
    power = _unit_power(Fraction(largest))
    unit, name = UNITS[power]
    f_line = _line("rtemp", "rtemp_f", rtemp, "rtemp_error_f", RTEMP_COLOUR,
                   Fraction(10) ** power if "bins" not in rtemp
                   else 10.0 ** power)
    ulp_line = _line("rtemp", "rtemp_ulp", rtemp, "rtemp_error_ulp",
                     RTEMP_COLOUR)
    f_title = f"rtemp's error in {unit}" if name is None else \
        f"rtemp's error in {unit}, {name} of a °F"
    inputs = _extent(ulp_line)[1]
    data = {
        "panels": [
            qtemp,
            {"id": "rtemp_f", "more": 0, "marks": [], "lines": [f_line],
             "spans": [], "doublings": [
                 {"x": c, "id": f"ulp_doubles_{n}", "f": f}
                 for n, (c, f) in enumerate(_doublings(min(inputs),
                                                       max(inputs)))],
             "limits": _symmetric(_extent(f_line)[0], 1.0),
             "title": f_title, "label": f"error ({unit})"},
            {"id": "rtemp_ulp", "more": 0, "lines": [ulp_line],
             "marks": [{"y": ULP_MARK, "label": f"±{ULP_MARK:g} ULP",
                        "id": "half_ulp_above"},
                       {"y": -ULP_MARK, "label": None,
                        "id": "half_ulp_below"}],
             "spans": [], "doublings": [],
             "limits": _symmetric(_extent(ulp_line)[0], 0.75),
             "title": "rtemp's error in units in the last place of its "
                      "float (ULP)",
             "label": "error (ULP)"},
        ],
        "x_label": "input (°C)",
    }
    _scale(data["panels"][0])
    _scale_inputs(data)
    return data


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
        raise Refusal(MISSING.format(what="--plot",
                                     python=sys.executable)) from None
    return matplotlib, Figure, FigureCanvasAgg


def _draw_line(axes, line):
    """One line of a panel, as its style says."""
    common = {"gid": line["id"], "color": line["colour"]}
    if line["label"] is not None:
        common["label"] = line["label"]
    if line["style"] == "band":
        # Each bin's band, a step from one edge to the next; the last
        # bin's values again at the last edge, where the step ends.
        low = [math.nan if v is None else v for v in line["low"]]
        high = [math.nan if v is None else v for v in line["high"]]
        axes.fill_between(line["edges"], low + low[-1:], high + high[-1:],
                          step="post", alpha=0.45, linewidth=0.8,
                          edgecolor=line["colour"], **common)
        return
    x, y = list(line["x"]), list(line["y"])
    for n in reversed(line["breaks"]):
        x.insert(n, (x[n - 1] + x[n]) / 2)
        y.insert(n, math.nan)
    style = {"dots": {"marker": ".", "markersize": 6, "linewidth": 1.5},
             "line": {"linewidth": 1.5},
             "points": {"marker": ".", "markersize": 3,
                        "linestyle": "none"}}[line["style"]]
    if line.get("dashed") and line["style"] != "points":
        style["linestyle"] = "--"
    axes.plot(x, y, **style, **common)


def _draw_spans(axes, panel):
    """The stretches where qtemp wraps, shaded and named in words, the
    widest first where there are many."""
    blended = axes.get_xaxis_transform()
    widest = sorted(panel["spans"], key=lambda s: s[0] - s[1])
    for n, (a, b) in enumerate(panel["spans"]):
        kind = {"gid": f"wraps_{n}", "color": "tab:red"}
        if n == 0:
            kind["label"] = "qtemp wraps"
        if a == b:
            axes.axvline(a, alpha=0.5, linewidth=1, **kind)
        else:
            axes.axvspan(a, b, alpha=0.12, linewidth=0, **kind)
    for a, b in widest[:WRAP_LABELS]:
        axes.text((a + b) / 2, 0.97, "wraps", transform=blended,
                  ha="center", va="top", color="tab:red", fontsize=12)


def _draw_panel(axes, panel):
    axes.set_gid(f"panel_{panel['id']}")
    axes.grid(True, color="0.9")
    axes.axhline(0, color="0.6", linewidth=0.8)
    _draw_spans(axes, panel)
    for n, mark in enumerate(panel["doublings"]):
        axes.axvline(mark["x"], color="0.75", linestyle=":", linewidth=1,
                     gid=mark["id"],
                     **({"label": "ULP doubles"} if n == 0 else {}))
    for line in panel["lines"]:
        _draw_line(axes, line)
    for mark in panel["marks"]:
        axes.axhline(mark["y"], color="0.4", linestyle="--", linewidth=1,
                     gid=mark["id"],
                     **({} if mark["label"] is None
                        else {"label": mark["label"]}))
    if panel["limits"] is not None:
        axes.set_ylim(*panel["limits"])
    axes.ticklabel_format(style="plain", useOffset=False)
    axes.set_title(panel["title"], loc="left")
    axes.set_ylabel(panel["label"])


def _figure(data, title, Figure, FigureCanvasAgg):
    figure = Figure(figsize=SIZE, dpi=DPI, layout="constrained")
    FigureCanvasAgg(figure)
    grid = figure.add_gridspec(len(data["panels"]), 2, width_ratios=(5, 1),
                               height_ratios=(3, 2, 2))
    panels = []
    for n, panel in enumerate(data["panels"]):
        axes = figure.add_subplot(grid[n, 0],
                                  **({"sharex": panels[0]} if panels else {}))
        _draw_panel(axes, panel)
        panels.append(axes)
    for axes in panels[:-1]:
        axes.tick_params(labelbottom=False)
    panels[-1].set_xlabel(data["x_label"])
    figure.align_ylabels(panels)
    # One legend beside the panels, off the data, naming each line once.
    handles, labels = [], []
    for axes, panel in zip(panels, data["panels"]):
        for handle, label in zip(*axes.get_legend_handles_labels()):
            if label not in labels:
                handles.append(handle)
                labels.append(label)
        if panel["more"]:
            handles.append(axes.plot([], [], linestyle="none")[0])
            labels.append(f"and {panel['more']} more pairs")
    key = figure.add_subplot(grid[:, 1])
    key.set_axis_off()
    key.set_gid("legend")
    key.legend(handles, labels, loc="upper left", borderaxespad=0,
               frameon=False, handlelength=1.2, labelspacing=0.3,
               fontsize=12)
    if title is not None:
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
        raise Refusal(MISSING.format(what=what,
                                     python=sys.executable)) from None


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
            "qtemp_error": [], "rtemp_error_f": [], "rtemp_error_ulp": [],
            "turns": []})
        target["celsius"].append(row.get("given", row["celsius"]))
        for name in ERRORS:
            target[name].append(row[name])
        # How many times qtemp's result went round the 32 bits.
        target["turns"].append(
            (row["tc"] * row["k1"] + row["k0"] - row["tf"]) >> 32)


def chart_title(series):
    if len(series) == 1:
        return (f"qtemp with {pair(series[0]['k1'], series[0]['k0'])}, "
                "and rtemp, against C × 9/5 + 32")
    return (f"qtemp with {len(series)} pairs of k1 and k0, and rtemp, "
            "against C × 9/5 + 32")
