"""Hostile calls to the module: each ends in a Python exception that names
what was wrong, quickly, and the interpreter goes on."""
import copy
import os
import pickle
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import polyarc
from conftest import ring_image


@pytest.fixture(scope="module")
def fitted(ring_outline):
    return polyarc.fit(ring_outline, n_pieces=5, seed=3, generations=20, population=20)


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_every_pickle_protocol(fitted, protocol):
    back = pickle.loads(pickle.dumps(fitted, protocol))
    assert back.to_svg() == fitted.to_svg() and back.ise == fitted.ise
    assert np.array_equal(back.vertices, fitted.vertices)
    piece = pickle.loads(pickle.dumps(fitted.pieces[1], protocol))
    assert (piece.kind, piece.start, piece.end, piece.radius) == (
        fitted.pieces[1].kind, fitted.pieces[1].start, fitted.pieces[1].end, fitted.pieces[1].radius)
    assert copy.deepcopy(fitted).to_dxf() == fitted.to_dxf()
    assert fitted.__reduce__()[0](*fitted.__reduce__()[1]).ise == fitted.ise


@pytest.mark.parametrize("cls", [polyarc.Approximation, polyarc.Piece])
def test_no_object_without_its_initialiser(cls):
    with pytest.raises(TypeError, match="made by polyarc.fit"):
        cls.__new__(cls)


FAR = np.array([[0, 0], [0, 10**7], [10**7, 10**7], [10**7, 0]])
ZIGZAG = np.array([[0, 0], [0, 65000]] * 3000 + [[10, 0]])

# Each call, the exception it raises and words of its message, which name
# the argument and its range.
BAD_ARGUMENTS = [
    ("seed below 0", lambda o: polyarc.fit(o, 4, seed=-1), ValueError, "seed must be from 0 to 18446744073709551615"),
    ("seed of 65 bits", lambda o: polyarc.fit(o, 4, seed=2**64), ValueError, "seed must be from 0 to"),
    ("n_pieces of 41 bits", lambda o: polyarc.fit(o, 2**40), ValueError, "n_pieces must be from 1 to 2147483647"),
    ("population of 32 bits", lambda o: polyarc.fit(o, 4, population=2**31), ValueError, "population must be an even"),
    ("negative threads", lambda o: polyarc.fit(o, 4, threads=-1), ValueError, "threads must be 0"),
    ("generations below 0", lambda o: polyarc.fit(o, 4, generations=-1), ValueError, "generations must be from 0"),
    ("mode of 41 bits", lambda o: polyarc.fit(o, 4, mode=2**40), ValueError, "mode must be 0 or 1"),
    ("fractional n_pieces", lambda o: polyarc.fit(o, 4.5), TypeError, "n_pieces must be a whole number"),
    ("max_error nan", lambda o: polyarc.fit(o, 4, max_error=float("nan")), ValueError, "max_error must be"),
    ("time_limit 0", lambda o: polyarc.fit(o, 4, time_limit=0), ValueError, "time_limit must be a number of seconds"),
    ("progress not callable", lambda o: polyarc.fit(o, 4, progress=3), TypeError, "progress must be a callable"),
    ("threshold of 41 bits", lambda o: polyarc.trace(ring_image(), threshold=2**40), ValueError,
     "threshold must be from 0 to 255"),
    ("picture of 2**31 + 10 rows", lambda o: polyarc.trace(np.broadcast_to(np.uint8(0), (2**31 + 10, 1))), ValueError,
     "image of 2147483658 x 1 pixels is over the limit"),
    ("points 1e7 apart", lambda o: polyarc.fit(FAR, 4), ValueError, r"\(0, 10000000\) lies beyond the picture limit"),
    ("points 2e4 apart", lambda o: polyarc.fit(FAR // 500, 4), ValueError,
     "span a picture of 20001 x 20001 pixels, over the limit of 65500 a side and 268435456 in all"),
    ("a walk of 4e8 pixels", lambda o: polyarc.fit(ZIGZAG, 4), ValueError, "pixels long, over the limit"),
    ("a point at 1e10", lambda o: polyarc.fit(FAR * 1000, 4), ValueError, r"point 1 \(0, 10000000000\) lies beyond"),
    ("2**31 + 10 points", lambda o: polyarc.fit(np.broadcast_to(np.int32(1), (2**31 + 10, 2)), 4), ValueError,
     "points: 2147483658 of them, over the limit"),
]


@pytest.mark.parametrize("case", BAD_ARGUMENTS, ids=[c[0] for c in BAD_ARGUMENTS])
def test_arguments_are_checked_by_name(case, ring_outline):
    _, call, kind, words = case
    start = time.monotonic()
    with pytest.raises(kind, match=words) as raised:
        call(ring_outline)
    assert time.monotonic() - start < 1
    assert "incompatible function arguments" not in str(raised.value)


@pytest.mark.parametrize("scale", [float("inf"), float("nan"), 1e308, 1e-300, 0.0, -1.0, 2e6, 9e-5])
def test_writers_refuse_scales_that_do_not_stay_finite(fitted, scale):
    for write in (fitted.to_svg, fitted.to_dxf, fitted.to_gcode):
        with pytest.raises(ValueError, match="scale must be None .* from 0.0001 to 1000000"):
            write(scale=scale)


def test_writers_at_both_ends_of_the_scales(fitted):
    for scale in (1e-4, 1e6):
        for text in (fitted.to_svg(scale=scale), fitted.to_dxf(scale=scale), fitted.to_gcode(scale=scale)):
            assert "inf" not in text and "nan" not in text
    # At the least size the vertices a pixel apart are still apart.
    assert "G21" in fitted.to_gcode(scale=1e-4) and "X0.0000 Y0.0000" not in fitted.to_gcode(scale=1e-4)


def test_threads_beyond_the_cores_are_the_cores(ring_outline):
    start = time.monotonic()
    many = polyarc.fit(ring_outline, 6, method="optimum", threads=10**6)
    assert time.monotonic() - start < 10
    assert many.ise == polyarc.fit(ring_outline, 6, method="optimum", threads=1).ise


def test_optimum_over_its_time_limit_is_refused_at_once():
    # A wavy outline of about 900 corner points.
    t = np.linspace(0, 2 * np.pi, 2000, endpoint=False)
    points = np.stack([300 + 250 * np.sin(t) + 20 * np.sin(7 * t), 300 + 250 * np.cos(t) + 20 * np.cos(11 * t)], 1)
    points = points.astype(np.int64)
    for request in (dict(n_pieces=20, method="optimum"), dict(n_pieces=20, max_error=10.0)):
        start = time.monotonic()
        with pytest.raises(ValueError, match=r"would take about [0-9.e+-]+ s, over the time limit of 0.001 s"):
            polyarc.fit(points, time_limit=0.001, **request)
        assert time.monotonic() - start < 3


def test_progress_callable_is_told_and_can_stop_a_fit(ring_outline):
    told = []
    with pytest.raises(polyarc.Cancelled):
        polyarc.fit(ring_outline, 6, generations=10**9, population=20, seed=1,
                    progress=lambda f: told.append(f) or len(told) < 3)
    assert len(told) == 3 and all(0 <= f <= 1 for f in told)

    def fails(fraction):
        raise LookupError("from the callable")

    with pytest.raises(LookupError, match="from the callable"):
        polyarc.fit(ring_outline, 6, generations=10**9, population=20, seed=1, progress=fails)


# Ctrl-C, in a process of its own: KeyboardInterrupt within a second, for the
# genetic search and the optimum, and the interpreter goes on.
INTERRUPTED = textwrap.dedent("""
    import os, signal, threading, time
    import numpy as np
    import polyarc
    from conftest import ring_image

    outline = polyarc.trace(ring_image())[0]
    t = np.linspace(0, 2 * np.pi, 2000, endpoint=False)
    wavy = np.stack([300 + 250 * np.sin(t) + 20 * np.sin(7 * t), 300 + 250 * np.cos(t) + 20 * np.cos(11 * t)], 1)
    calls = [
        lambda: polyarc.fit(outline, 6, generations=10**9, population=20, seed=1),
        # The optimum of every count up to 100: about 5 s.
        lambda: polyarc.fit(wavy.astype(np.int64), 100, max_error=0.0, time_limit=1e9, threads=1),
    ]
    for call in calls:
        threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
        start = time.monotonic()
        try:
            call()
            print("not interrupted")
        except KeyboardInterrupt:
            print("interrupted after %.2f s" % (time.monotonic() - start))
    print("then", len(polyarc.fit(outline, 4, generations=5, population=10, seed=2).pieces), "pieces")
""")


def test_ctrl_c_stops_a_fit_and_the_interpreter_goes_on():
    run = subprocess.run([sys.executable, "-c", INTERRUPTED], capture_output=True, text=True, timeout=120,
                         cwd=os.path.dirname(__file__), env=dict(os.environ))
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert len(lines) == 3, run.stdout
    for line in lines[:2]:
        assert line.startswith("interrupted after "), run.stdout
        assert float(line.split()[2]) < 1.3, run.stdout
    assert lines[2] == "then 4 pieces"
