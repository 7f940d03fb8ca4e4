"""A chart as its reader sees it, read from its SVG: its size, its texts
and their sizes, and for each panel its lines as points in the panel's own
units, read back through the panel's labelled ticks.  Two drawings of the
same chart on machines whose numpy takes other vector paths differ in the
last digits of their coordinates, never in what this reads."""

import re
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
# Two points are the same point within this share of their axis's span.
TOLERANCE = 0.002
# The groups matplotlib numbers itself: ticks, texts, patches, its lines.
NUMBERED = r"(?:[a-z]+|line2d|matplotlib\.axis)_\d+"


def _text(element):
    return "".join(part.strip() for part in element.itertext())


def _number(text):
    return float(text.replace("\u2212", "-"))


def _ticks(panel, kind):
    """(position in the picture, value) of each labelled tick of a panel's
    x or y axis."""
    ticks = []
    for tick in panel.iter(SVG + "g"):
        if not tick.get("id", "").startswith(kind + "tick_"):
            continue
        labels = [_text(t) for t in tick.iter(SVG + "text")]
        marks = [use for use in tick.iter(SVG + "use")]
        if labels and labels[0] and marks:
            ticks.append((float(marks[0].get("x" if kind == "x" else "y")),
                          _number(labels[0])))
    return ticks


def _scale(ticks):
    """The picture's coordinate to the value, from the outermost ticks."""
    (p0, v0), (p1, v1) = min(ticks), max(ticks)
    per = (v1 - v0) / (p1 - p0)
    return lambda p: v0 + (p - p0) * per, abs(v1 - v0)


def _points(group):
    """The points of a line: its markers, or where it has none, the
    corners of its path."""
    marks = [(float(u.get("x")), float(u.get("y")))
             for u in group.iter(SVG + "use")]
    if marks:
        return marks
    path = next(group.iter(SVG + "path"))
    numbers = [float(n) for n in re.findall(r"-?[\d.]+(?:e-?\d+)?",
                                            path.get("d"))]
    return list(zip(numbers[0::2], numbers[1::2]))


def seen(content):
    """What a reader sees of the chart in content (bytes or text): its size
    in points, its texts and their sizes, and {panel: {line: points}}; a
    panel is a group whose id starts with panel_, a line one that has an
    id of its own inside it (not one of matplotlib's numbered ones)."""
    root = ElementTree.fromstring(content)
    size = tuple(float(root.get(side).removesuffix("pt"))
                 for side in ("width", "height"))
    texts = [_text(t) for t in root.iter(SVG + "text")]
    sizes = [float(m[1]) for t in root.iter(SVG + "text")
             if (m := re.search(r"font(?:-size)?:[^;]*?([\d.]+)px",
                                t.get("style", "")))]
    panels = [g for g in root.iter(SVG + "g")
              if g.get("id", "").startswith("panel_")]
    x_ticks = [tick for panel in panels for tick in _ticks(panel, "x")]
    x_value, x_span = _scale(x_ticks)
    shown = {}
    for panel in panels:
        y_value, y_span = _scale(_ticks(panel, "y"))
        lines = {}
        for group in panel.iter(SVG + "g"):
            name = group.get("id", "")
            if group is panel or not name or re.fullmatch(NUMBERED, name):
                continue
            lines[name] = [(x_value(x), y_value(y)) for x, y in
                           _points(group)]
        shown[panel.get("id")] = {"lines": lines, "span": (x_span, y_span)}
    return {"size": size, "texts": texts, "sizes": sizes, "panels": shown}


def close(point, expected, span):
    """Whether a point is the one expected, within the tolerance of the
    spans of its panel's axes."""
    return all(abs(a - b) <= TOLERANCE * s
               for a, b, s in zip(point, expected, span))


def differences(content, other):
    """What a reader would see differ between two drawings of a chart, as
    lines of text; none if they show the same."""
    a, b = seen(content), seen(other)
    found = [f"{what}: {a[what]} against {b[what]}"
             for what in ("size", "texts", "sizes") if a[what] != b[what]]
    if sorted(a["panels"]) != sorted(b["panels"]):
        return found + [f"panels: {sorted(a['panels'])} against "
                        f"{sorted(b['panels'])}"]
    for name, panel in a["panels"].items():
        lines, others = panel["lines"], b["panels"][name]["lines"]
        counts = [{k: len(v) for k, v in one.items()}
                  for one in (lines, others)]
        if counts[0] != counts[1]:
            found.append(f"{name}: lines of {counts[0]} points against "
                         f"{counts[1]}")
            continue
        for line, points in lines.items():
            for n, (p, q) in enumerate(zip(points, others[line])):
                if not close(p, q, panel["span"]):
                    found.append(f"{name} {line}: point {n} at {p} against "
                                 f"{q}")
    return found
