"""The chart of a comparison: each program's error in degrees Fahrenheit
against the input in degrees Celsius, and rtemp's error in units in the
last place below it.  The only module that draws, with matplotlib, which it
imports only when a chart is drawn."""

import contextlib
import errno
import io
import os
import sys
from fractions import Fraction

from .messages import Refusal, readable

FORMATS = (".svg", ".png", ".pdf")
# Errors whose non-zero magnitudes span more than this ratio go on a
# symmetric logarithmic scale: on a linear one the small ones lie flat on 0.
SPAN = 1000
ULP_MARK = 0.5
MISSING = "--plot needs matplotlib (Debian: python3-matplotlib)"

# Neither a date, nor random ids, nor the maker's version: the same
# inputs make the same file.
SETTINGS = {"svg.fonttype": "none", "svg.hashsalt": "qrtemp-table"}
METADATA = {
    ".svg": {"Date": None, "Creator": None},
    ".png": {"Software": None},
    ".pdf": {"CreationDate": None, "Creator": None, "Producer": None},
}


def _power_of_ten_below(value):
    """The largest power of ten not above a positive rational."""
    power = Fraction(1)
    while power > value:
        power /= 10
    while power * 10 <= value:
        power *= 10
    return power


def _sorted_by_input(celsius, errors):
    points = sorted(zip(celsius, errors), key=lambda point: point[0])
    return [float(c) for c, _ in points], [float(e) for _, e in points]


def chart_data(series):
    """What the chart is drawn from: for each pair of constants a qtemp
    line of its error in degrees F, and rtemp's lines (the same in every
    series) in degrees F and in ULP, each as x and y floats in order of
    the input; the scale of the Fahrenheit axis; and the labels."""
    lines = []
    for one in series:
        x, y = _sorted_by_input(one["celsius"], one["qtemp_error"])
        lines.append({"label": f"qtemp k1={one['k1']} k0={one['k0']}",
                      "id": f"qtemp_k1_{one['k1']}_k0_{one['k0']}",
                      "x": x, "y": y})
    first = series[0]
    x, y = _sorted_by_input(first["celsius"], first["rtemp_error_f"])
    lines.append({"label": "rtemp", "id": "rtemp_f", "x": x, "y": y})
    x, y = _sorted_by_input(first["celsius"], first["rtemp_error_ulp"])
    ulp_line = {"label": "rtemp", "id": "rtemp_ulp", "x": x, "y": y}

    errors = [*first["rtemp_error_f"],
              *(e for one in series for e in one["qtemp_error"])]
    magnitudes = [abs(e) for e in errors if e != 0]
    scale = {"scale": "linear"}
    if magnitudes and max(magnitudes) > SPAN * min(magnitudes):
        scale = {"scale": "symlog",
                 "linthresh": float(_power_of_ten_below(min(magnitudes)))}
    return {"lines": lines, "ulp_line": ulp_line, "f_scale": scale,
            "ulp_marks": [ULP_MARK, -ULP_MARK],
            "x_label": "input (°C)", "f_label": "error (°F)",
            "ulp_label": "rtemp's error (ULP)"}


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


def _figure(data, title, Figure, FigureCanvasAgg):
    figure = Figure(figsize=(8, 6.5), layout="constrained")
    FigureCanvasAgg(figure)
    f_axes, ulp_axes = figure.subplots(2, 1, sharex=True,
                                       gridspec_kw={"height_ratios": (2, 1)})
    style = {"marker": ".", "markersize": 4, "linewidth": 1}
    for line in data["lines"]:
        drawn, = f_axes.plot(line["x"], line["y"], label=line["label"],
                             gid=line["id"], **style)
    scale = dict(data["f_scale"])
    f_axes.set_yscale(scale.pop("scale"), **scale)
    f_axes.set_ylabel(data["f_label"])
    f_axes.axhline(0, color="grey", linewidth=0.5)
    f_axes.legend()
    line = data["ulp_line"]
    ulp_axes.plot(line["x"], line["y"], label=line["label"], gid=line["id"],
                  color=drawn.get_color(),
                  **style)
    for n, mark in enumerate(data["ulp_marks"]):
        ulp_axes.axhline(mark, color="grey", linestyle="--", linewidth=1,
                         label=f"±{mark:g} ULP" if n == 0 else None)
    ulp_axes.set_ylabel(data["ulp_label"])
    ulp_axes.set_xlabel(data["x_label"])
    ulp_axes.legend()
    figure.suptitle(title)
    return figure


def _suffix(path):
    suffix = os.path.splitext(path)[1]
    if suffix not in FORMATS:
        raise Refusal(f"--plot: {readable(path)} does not end in "
                      ".svg, .png or .pdf")
    return suffix


def _matplotlib():
    """matplotlib, and its figure and raster canvas."""
    try:
        import matplotlib
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
    except ImportError:
        raise Refusal(MISSING) from None
    return matplotlib, Figure, FigureCanvasAgg


def check(path):
    """Refuses, before anything runs, a chart that could not be drawn: a
    file name of no known format, a folder that is not there or a folder in
    the file's place, or no matplotlib to draw with."""
    _suffix(path)
    for failed, number in ((not os.path.isdir(os.path.dirname(path) or "."),
                            errno.ENOENT),
                           (os.path.isdir(path), errno.EISDIR)):
        if failed:
            raise Refusal(f"cannot write {readable(path)}: "
                          f"{os.strerror(number)}")
    with _system_packages():
        _matplotlib()


def draw(path, series, title):
    """Draws the chart of series (one dict per pair of constants, of k1,
    k0, and the lists celsius, qtemp_error, rtemp_error_f in degrees F and
    rtemp_error_ulp) into path, whose suffix names the format; the file
    appears whole or not at all."""
    suffix = _suffix(path)
    data = chart_data(series)
    with _system_packages():
        matplotlib, Figure, FigureCanvasAgg = _matplotlib()
        with matplotlib.rc_context(SETTINGS):
            figure = _figure(data, title, Figure, FigureCanvasAgg)
            _write(figure, path, suffix)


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
    """The chart of series, as draw makes it, as the text of an SVG
    document."""
    data = chart_data(series)
    out = io.BytesIO()
    with _system_packages():
        matplotlib, Figure, FigureCanvasAgg = _matplotlib()
        with matplotlib.rc_context(SETTINGS):
            figure = _figure(data, title, Figure, FigureCanvasAgg)
            figure.savefig(out, format="svg", metadata=METADATA[".svg"])
    return out.getvalue().decode("utf-8")


def _write(figure, path, suffix):
    """Saves the figure beside path, then puts it in path's place."""
    folder, name = os.path.split(path)
    partial = os.path.join(folder, f".{name}.{os.getpid()}.partial")
    try:
        with open(partial, "wb") as f:
            figure.savefig(f, format=suffix[1:], metadata=METADATA[suffix])
        os.replace(partial, path)
    except BaseException as error:
        try:
            os.remove(partial)
        except OSError:
            pass
        if isinstance(error, OSError):
            raise Refusal(f"cannot write {readable(path)}: "
                          f"{error.strerror}") from None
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
        return (f"qtemp with k1={series[0]['k1']} k0={series[0]['k0']}, "
                "and rtemp, against C x 9/5 + 32")
    return (f"qtemp with {len(series)} pairs of k1 and k0, and rtemp, "
            "against C x 9/5 + 32")
