"""polyarc: closed outlines approximated by exactly M straight pieces and
circular arcs, by a seeded genetic search or the exact optimum.

    import polyarc
    outline = polyarc.trace(image)[0]        # image: uint8 array, 2-D gray or (rows, cols, 3) RGB
    result = polyarc.fit(outline, n_pieces=8, seed=7)
    print(result.ise, result.max_deviation, result.vertices)
    svg = result.to_svg()
"""

import operator
import secrets

import numpy as np

from polyarc._polyarc import Approximation, Cancelled, Piece, __version__
from polyarc import _polyarc

__all__ = ["trace", "fit", "Outline", "Approximation", "Piece", "Cancelled", "__version__"]

# The most pieces tried for max_error or tolerance when n_pieces is not given.
FEWEST_PIECES_UP_TO = 50

# The library's defaults, those of the command-line program, by argument
# name: an argument left None (or out) takes its value from here.
DEFAULTS = _polyarc.defaults()


def _given(name, value):
    return DEFAULTS[name] if value is None else value

INT32_MAX = 2**31 - 1


def _whole(name, value, low, high, wording=None):
    """`value` as an int from `low` to `high`, or the error naming `name`."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a whole number, got {value!r}") from None
    if not low <= number <= high:
        raise ValueError(f"{name} must be {wording or f'from {low} to {high}'}, got {number}")
    return number


def _real(name, value, wording, accepts):
    """`value` as a float that `accepts`, or None, or the error naming `name`."""
    if value is None:
        return None
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a number, got {value!r}") from None
    if not accepts(number):
        raise ValueError(f"{name} must be {wording}, got {value!r}")
    return number


# What a pickled Piece or Approximation is made from again: functions of this
# package, which pickle finds by name with every protocol.
def _piece_from_state(state):
    return _polyarc._piece(state)


def _approximation_from_state(state):
    return _polyarc._approximation(state)


def _progress(progress):
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be a callable(fraction) -> bool, or None, got {progress!r}")
    return progress


def _events(events):
    if events is not None and not callable(events):
        raise TypeError(f"events must be a callable(event), or None, got {events!r}")
    return events


class Outline(np.ndarray):
    """An (N, 2) int32 array of (row, col) that knows the shape of the picture
    it was traced in (picture_shape), so that the vector files of its fit
    are as large as the picture."""

    def __array_finalize__(self, obj):
        self.picture_shape = getattr(obj, "picture_shape", None)
        # Indices of its corner points among its pixels, where the vertices
        # lie; trace sets them, fit uses them while the pixels are unchanged.
        self.corners = getattr(obj, "corners", None)
        # "filled": a filled figure's boundary along the pixel edges, whose
        # points are pixel corners ((row, col) the top-left corner of that
        # pixel); "stroke": pixels.
        self.figure = getattr(obj, "figure", "stroke")

    def __reduce__(self):
        base = super().__reduce__()
        return base[0], base[1], (base[2], self.picture_shape, self.corners, self.figure)

    def __setstate__(self, state):
        array_state, self.picture_shape, self.corners = state[:3]
        self.figure = state[3] if len(state) > 3 else "stroke"
        super().__setstate__(array_state)


def trace(image, threshold=None, invert=None, figure=None, outlines=None, min_pixels=None, progress=None,
          events=None):
    """The closed outlines of the figure in `image`, a uint8 numpy array,
    2-D gray or (rows, cols, 3) RGB: a list of (N, 2) int32 arrays of
    (row, col), every point of each outline in walking order.

    A pixel whose luminance is above `threshold` is ground, the others
    figure (`invert`: the other way round); threshold="otsu" takes the
    level that best splits the picture's luminance in two, as the command
    line's --threshold otsu. figure="stroke" traces the
    skeleton of dark lines, its points pixels; figure="filled" the
    boundaries of dark regions (the outer boundary and every hole) along
    the pixel edges, its points pixel corners: (row, col) is the top-left
    corner of pixel (row, col). outlines="largest" gives the largest
    outline, outlines="all" every one not smaller than `min_pixels`: a
    stroke's loops of that many pixels (None: 16), a filled figure's
    boundaries round that many pixels (None: 3).
    Each outline is an Outline: an array with the picture's shape and its
    figure.
    progress, events: as for fit.
    An argument left None takes the library's default (polyarc.DEFAULTS).
    """
    threshold, invert, figure, outlines, min_pixels = (
        _given(name, value) for name, value in (("threshold", threshold), ("invert", invert), ("figure", figure),
                                                ("outlines", outlines), ("min_pixels", min_pixels)))
    otsu = isinstance(threshold, str) and threshold == "otsu"
    threshold = 128 if otsu else _whole("threshold", threshold, 0, 255, 'from 0 to 255, or "otsu"')
    if min_pixels is not None:
        min_pixels = _whole("min_pixels", min_pixels, 0, INT32_MAX)
    traced = _polyarc.trace(image, threshold, bool(invert), figure, outlines, min_pixels, _progress(progress), otsu,
                            _events(events))
    shape = tuple(np.shape(image)[:2])
    result = []
    for pixels, corners in traced:
        outline = pixels.view(Outline)
        outline.picture_shape = shape
        outline.corners = corners
        outline.figure = figure
        result.append(outline)
    return result


def fit(points, n_pieces=None, max_error=None, tolerance=None, mode=None, method=None,
        generations=None, population=None, seed=None, threads=None, picture_shape=None, time_limit=None,
        progress=None, corner_error=None, scale=None, events=None):
    """Approximates the closed outline through `points` by straight pieces
    and circular arcs, and returns an Approximation.

    points: an (N, 2) integer array of (row, col) in outline order, as
    trace gives it, or an OpenCV contour, (N, 1, 2) of (x, y). Points that
    are not neighbours are joined by the straight run of pixels between
    them; vertices are placed at the corner points (ends of straight runs).

    n_pieces: exactly that many pieces; with max_error or tolerance, the
    most pieces tried (default: the corner points, at most 50).
    max_error: the fewest pieces whose optimum has a total squared error
    (ISE) at most this. tolerance: the fewest pieces with every outline
    pixel within this many pixels of its piece (millimetres with scale).
    scale: millimetres a pixel, 0.0001 to 1000000, as to_svg's and the
    command line's --scale (--dpi N is 25.4 / N): the tolerance is then in
    millimetres; None: in pixels.
    mode: 0 arc centres in closed form, 1 by a stepwise search.
    method: "genetic" (seeded: the same seed gives the same result as the
    command-line program's --seed) or "optimum" (the exact least ISE).
    seed: None draws a fresh one. threads: for the optimum, 0 one per core;
    more than the cores are taken as the cores.
    picture_shape: (rows, cols) of the picture, for the vector files; an
    Outline from trace knows it, otherwise the points' extent is taken.
    time_limit: the longest time in seconds the optimum and max_error may
    take (the command line's --optimum-limit). Their time and memory are
    estimated first; a longer one raises ValueError at once, a larger one
    MemoryError, each with the estimate.
    corner_error: sum each piece's error at the corner points only, not at
    every outline pixel (the command line's --corner-error).
    progress: None, or a callable(fraction) -> bool told the share done
    (0 to 1) of the current phase at most every 0.1 s; a false answer stops
    the call with polyarc.Cancelled. Ctrl-C (or another signal whose handler
    raises) stops any call within a second and raises the handler's
    exception, KeyboardInterrupt for Ctrl-C.
    events: None, or a callable(event) told what the command line prints
    as the call goes, each event a dict whose "kind" is "thinning_pass"
    (number: the pass, count: the pixels it erased), "thinning_done"
    (count: the figure pixels left, total: those it began with),
    "thinning_at_limit", "figure_too_thick", "generation" (number),
    "genetic_error" (value: the total error chosen), "search_estimate"
    (search, count: the corner points of the longest outline, seconds) or
    "search_progress" (search, stage, value: the share done, seconds,
    seconds_left: below 0 when not known). An exception it raises stops
    the call and is raised.
    An argument left None takes the library's default (polyarc.DEFAULTS),
    but for n_pieces and seed, as said above.
    """
    max_error, tolerance, mode, method, generations, population, threads, time_limit, corner_error, scale = (
        _given(name, value) for name, value in (
            ("max_error", max_error), ("tolerance", tolerance), ("mode", mode), ("method", method),
            ("generations", generations), ("population", population), ("threads", threads),
            ("time_limit", time_limit), ("corner_error", corner_error), ("scale", scale)))
    corners = getattr(points, "corners", None)
    if n_pieces is not None:
        n_pieces = _whole("n_pieces", n_pieces, 1, INT32_MAX)
    max_error = _real("max_error", max_error, "a number of 0 or more", lambda x: x >= 0)
    tolerance = _real("tolerance", tolerance, "a number of pixels of 0 or more", lambda x: x >= 0)
    mode = _whole("mode", mode, 0, 1, "0 or 1")
    generations = _whole("generations", generations, 0, INT32_MAX)
    population = _whole("population", population, 2, INT32_MAX - 1, f"an even number from 2 to {INT32_MAX - 1}")
    if seed is not None:
        seed = _whole("seed", seed, 0, 2**64 - 1)
    threads = min(_whole("threads", threads, 0, 2**63 - 1, "0 (one per core) or more"), 2**32 - 1)
    scale = _real("scale", scale, "None (pixels) or a number of millimetres from 0.0001 to 1000000",
                  lambda x: 1e-4 <= x <= 1e6)
    time_limit = _real("time_limit", time_limit, "a number of seconds above 0", lambda x: x > 0)
    progress = _progress(progress)
    if n_pieces is None:
        if max_error is None and tolerance is None:
            raise ValueError("give n_pieces, max_error or tolerance")
        count = len(corners) if corners is not None else _polyarc.corner_count(points)
        n_pieces = min(count, FEWEST_PIECES_UP_TO)
    if seed is None:
        seed = secrets.randbits(64)
    if picture_shape is None:
        picture_shape = getattr(points, "picture_shape", None) or (0, 0)
    if len(picture_shape) != 2:
        raise ValueError(f"picture_shape must be (rows, cols), got {picture_shape!r}")
    rows, cols = (_whole("picture_shape", n, 0, INT32_MAX) for n in picture_shape)
    if corners is not None:
        corners = [_whole("corners", c, 0, 2**32 - 1) for c in corners]
    return _polyarc.fit(np.asarray(points), n_pieces, max_error, tolerance, mode, method, generations, population,
                        seed, threads, rows, cols, corners, time_limit, progress,
                        getattr(points, "figure", "stroke"), bool(corner_error), scale,
                        _events(events))
