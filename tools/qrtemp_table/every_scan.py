"""The scan of every input of a range: the compiled program that runs both
programs' arithmetic over it, found beside the tool, started, and read
back exactly."""

import os
import subprocess
from fractions import Fraction

from .messages import Refusal
from .processes import ended_with_the_tool

NAME = "qrtemp-scan"
# The chart's envelope: the range in about this many equal bins.
BINS = 1000


def candidates(package):
    """Where the scan stands, from the package's own folder: installed,
    under libexec/temperatures of the prefix the package lies in (a few
    folders up, wherever the prefix keeps its Python modules); in the
    source tree, in the default build's folder."""
    folder = os.path.dirname(os.path.realpath(package))
    for _ in range(5):
        folder = os.path.dirname(folder)
        yield os.path.join(folder, "libexec", "temperatures", NAME)
        yield os.path.join(folder, "build", "scan", NAME)


def locate(given=None, program=None):
    """The scan's path: given; or, for a program of a build folder, that
    build's own; or the first of the candidates that is there."""
    if given is not None:
        return given
    built = [] if program is None else [os.path.join(
        os.path.dirname(os.path.dirname(os.path.realpath(program))), "scan",
        NAME)]
    for path in [*built, *candidates(os.path.dirname(__file__))]:
        if os.access(path, os.X_OK):
            return path
    raise Refusal(f"{NAME} is not beside the tool (looked for it in "
                  "libexec/temperatures of its prefix, and in build/scan of "
                  "its source tree); --every needs it")


def arguments(low, high, threads, pairs, at):
    return [str(low), str(high), str(threads), str(BINS),
            ",".join(str(tc) for tc in sorted(at)) or "-",
            *(f"{k1},{k0}" for k1, k0 in pairs)]


def start(path, low, high, threads, pairs, at=(), emulator=()):
    """Starts the scan of every input from low to high, for each (k1, k0)
    of pairs; at, inputs whose results are wanted besides those the scan
    names.  finish reads what it finds."""
    # Ended by the kernel with the tool, however the tool ends.
    command = ended_with_the_tool(
        [*emulator, path, *arguments(low, high, threads, pairs, at)])
    try:
        return subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
    except OSError as error:
        raise Refusal(f"{NAME} could not start: {error.strerror}") from None


def finish(process, pairs, bins=True):
    """The findings of a scan that start started, once it has ended; its
    bins read only where they are wanted (bins)."""
    out, err = process.communicate()
    if process.returncode != 0:
        said = err.decode(errors="replace").strip()
        raise Refusal(f"{NAME} failed with status {process.returncode}"
                      + (f": {said}" if said else ""))
    return parse(out.decode("ascii"), pairs, bins)


def stop(process):
    """Ends a scan that is no longer wanted."""
    if process.poll() is None:
        process.kill()
    process.communicate()


def scan(path, low, high, threads, pairs, at=(), emulator=()):
    """The findings of a scan, started and read at once."""
    return finish(start(path, low, high, threads, pairs, at, emulator),
                  pairs)


def sixteenths(numerator):
    """An error held by the scan as a numerator over 80."""
    return Fraction(numerator) / 80


def parse_bin(words, count):
    """One bin: its inputs, rtemp's least and greatest error in F and in
    ULP, and each pair's in F with its count of wrapping inputs."""
    first, last = int(words[0]), int(words[1])
    ends = [sixteenths(float.fromhex(w)) for w in words[2:6]]
    pairs = [(sixteenths(int(words[6 + 3 * p])),
              sixteenths(int(words[7 + 3 * p])), int(words[8 + 3 * p]))
             for p in range(count)]
    return {"from": first, "to": last, "rtemp_f": ends[0:2],
            "rtemp_ulp": ends[2:4], "pairs": pairs}


def parse(text, pairs, bins=True):
    """The scan's findings: {"inputs", "rtemp": {name: tc or (count,
    first)}, "pairs": [{...}], "bins": [...], "values": {tc: (f, [(tf,
    wrap)])}}, wrap 0, "product" or "sum"."""
    found = {"bins": [], "rtemp": {}, "pairs": [], "values": {}}
    for line in text.splitlines():
        kind, *words = line.split()
        if kind == "bin":
            if bins:
                found["bins"].append(parse_bin(words, len(pairs)))
        elif kind == "inputs":
            found["inputs"] = int(words[0])
        elif kind in ("rtemp_off", "rtemp_astray"):
            found["rtemp"][kind[6:]] = (int(words[0]), int(words[1]))
        elif kind.startswith("rtemp_"):
            found["rtemp"][kind[6:]] = int(words[0])
        elif kind == "pair":
            numbers = [int(w) for w in words]
            found["pairs"].append({
                "k1": numbers[0], "k0": numbers[1], "low": numbers[2],
                "high": numbers[3], "wraps": numbers[4], "runs": numbers[5],
                "run": tuple(numbers[6:8]) if numbers[4] else None})
        elif kind == "value":
            results = [(int(tf), (None, "product", "sum")[int(wrap)])
                       for tf, wrap in zip(words[2::2], words[3::2])]
            found["values"][int(words[0])] = (float.fromhex(words[1]),
                                              results)
        else:
            raise Refusal(f"{NAME} wrote {line!r}, which is not its "
                          "own")
    return found
