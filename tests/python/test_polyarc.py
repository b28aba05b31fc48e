import concurrent.futures
import inspect
import os
import pickle
import re
import subprocess
import sys

import numpy as np
import pytest

import polyarc
from conftest import SOURCE, read_ppm, ring_image


def test_trace_of_a_drawn_ring():
    gray = ring_image()
    outlines = polyarc.trace(gray)
    assert len(outlines) == 1
    outline = outlines[0]
    assert outline.dtype == np.int32 and outline.ndim == 2 and outline.shape[1] == 2
    # A closed walk of neighbouring pixels along the middle of the stroke.
    steps = np.abs(np.diff(np.vstack([outline, outline[:1]]), axis=0))
    assert steps.max() == 1 and (steps.sum(axis=1) > 0).all()
    radii = np.hypot(outline[:, 0] - 31.5, outline[:, 1] - 31.5)
    assert np.abs(radii - 20).max() < 1.6
    # The same ring as RGB, as a strided view, and light on dark.
    rgb = np.repeat(gray[:, :, None], 3, axis=2)
    assert np.array_equal(polyarc.trace(rgb)[0], outline)
    wide = np.full((64, 128), 255, np.uint8)
    wide[:, ::2] = gray
    assert np.array_equal(polyarc.trace(wide[:, ::2])[0], outline)
    assert np.array_equal(polyarc.trace(255 - gray, invert=True)[0], outline)


def test_fit_on_an_opencv_contour(ring_outline):
    # OpenCV's contours are (N, 1, 2) arrays of (x, y).
    contour = ring_outline[:, None, ::-1].copy()
    by_contour = polyarc.fit(contour, n_pieces=5, method="optimum")
    by_rows = polyarc.fit(ring_outline, n_pieces=5, method="optimum")
    assert by_contour.ise == by_rows.ise
    assert np.array_equal(by_contour.vertices, by_rows.vertices)
    assert by_contour.vertices.shape == (5, 2)
    assert by_contour.max_deviation < 3
    assert sum(p.error for p in by_contour.pieces) == pytest.approx(by_contour.ise, rel=1e-6)
    # Only its corners, as CHAIN_APPROX_SIMPLE keeps them: the runs between
    # them are filled in.
    square = np.array([[[10, 10]], [[40, 10]], [[40, 30]], [[10, 30]]], np.int32)
    fitted = polyarc.fit(square, n_pieces=3, method="optimum")
    assert [tuple(v) for v in fitted.vertices] == [(10, 10), (10, 40), (30, 40)]


def test_same_seed_same_result_as_the_command_line(tmp_path):
    picture = SOURCE / "examples" / "ring.ppm"
    run = subprocess.run(
        [os.environ["POLYARC_BINARY"], "--seed", "7", "--no-view", "--svg", "a.svg", "6", str(picture), "30", "20", "0"],
        cwd=tmp_path, capture_output=True, text=True, check=True)
    outline = polyarc.trace(read_ppm(picture))[0]
    result = polyarc.fit(outline, n_pieces=6, generations=30, population=20, seed=7)
    assert "ISE: %f\n" % result.ise in run.stdout
    assert "max deviation: %.2f px\n" % result.max_deviation in run.stdout
    assert result.to_svg() == (tmp_path / "a.svg").read_text()
    again = polyarc.fit(outline, n_pieces=6, generations=30, population=20, seed=7)
    assert np.array_equal(again.vertices, result.vertices)


SAME_AS_OPTIONS = [
    ("otsu", ["--threshold", "otsu"], {"threshold": "otsu"}, {}),
    ("corner error", ["--corner-error"], {}, {"corner_error": True}),
]


@pytest.mark.parametrize("case", SAME_AS_OPTIONS, ids=[c[0] for c in SAME_AS_OPTIONS])
def test_options_give_what_the_command_line_gives(case, tmp_path):
    _, options, trace_args, fit_args = case
    picture = SOURCE / "examples" / "shield.ppm"
    run = subprocess.run([os.environ["POLYARC_BINARY"], "--no-view", "--optimal", *options, "6", str(picture), "1", "2",
                          "0"], cwd=tmp_path, capture_output=True, text=True, check=True)
    outline = polyarc.trace(read_ppm(picture), **trace_args)[0]
    result = polyarc.fit(outline, n_pieces=6, method="optimum", **fit_args)
    assert "ISE: %f\n" % result.ise in run.stdout


@pytest.mark.parametrize("options, scale", [(["--tolerance", "0.8"], None),
                                            (["--scale", "0.4", "--tolerance", "0.5"], 0.4),
                                            (["--dpi", "50.8", "--tolerance", "0.75"], 0.5)])
def test_tolerance_in_pixels_or_millimetres_as_the_command_line(options, scale, tmp_path):
    picture = SOURCE / "examples" / "ring.ppm"
    run = subprocess.run([os.environ["POLYARC_BINARY"], "--no-view", *options, "--svg", "a.svg", "1", str(picture),
                          "1", "2", "0"], cwd=tmp_path, capture_output=True, text=True, check=True)
    outline = polyarc.trace(read_ppm(picture))[0]
    result = polyarc.fit(outline, tolerance=float(options[-1]), scale=scale)
    assert "ISE: %f\n" % result.ise in run.stdout
    assert result.to_svg(scale=scale) == (tmp_path / "a.svg").read_text()


# Arguments with no library default: what is traced or fitted, the count
# and seed the caller gives (or draws), the picture's size, the callables.
NOT_THE_LIBRARYS = {"image", "points", "n_pieces", "seed", "picture_shape", "progress", "events"}
LEFT_OUT = [
    ("trace", lambda o, given: polyarc.trace(ring_image(), **given)[0]),
    ("fit", lambda o, given: polyarc.fit(o, n_pieces=5, seed=3, **given).vertices),
    ("fit within a tolerance", lambda o, given: polyarc.fit(o, tolerance=1.5, **given).vertices),
]


@pytest.mark.parametrize("case", LEFT_OUT, ids=[c[0] for c in LEFT_OUT])
def test_arguments_left_out_take_the_librarys_defaults(case, ring_outline, monkeypatch):
    name, call = case
    function = getattr(polyarc, name.split()[0])
    taken = {k: p for k, p in inspect.signature(function).parameters.items() if k not in NOT_THE_LIBRARYS}
    assert all(p.default is None for p in taken.values()) and set(taken) <= set(polyarc.DEFAULTS)
    stated = {k: polyarc.DEFAULTS[k] for k in taken if k not in ("max_error", "tolerance")}
    left_out = call(ring_outline, {})
    assert np.array_equal(left_out, call(ring_outline, stated))
    # Read at each call: a default changed there changes the result.
    changed = {"trace": ("figure", "filled"), "fit": ("generations", 0)}.get(name, ("mode", 1))
    monkeypatch.setitem(polyarc.DEFAULTS, *changed)
    assert not np.array_equal(left_out, call(ring_outline, {}))


def test_events_tell_what_the_command_line_prints(ring_outline):
    told = []
    polyarc.trace(ring_image(), events=told.append)
    passes = [e for e in told if e["kind"] == "thinning_pass"]
    assert [e["number"] for e in passes] == list(range(1, len(passes) + 1)) and passes[0]["count"] > 0
    assert told[-1]["kind"] == "thinning_done" and 0 < told[-1]["count"] < told[-1]["total"]

    told = []
    result = polyarc.fit(ring_outline, n_pieces=5, seed=3, generations=7, population=10, events=told.append)
    assert [e["number"] for e in told if e["kind"] == "generation"] == list(range(1, 8))
    assert [e["value"] for e in told if e["kind"] == "genetic_error"] == [pytest.approx(result.ise, rel=1e-6)]

    told = []
    polyarc.fit(ring_outline, n_pieces=5, method="optimum", events=told.append)
    estimate = next(e for e in told if e["kind"] == "search_estimate")
    assert estimate["count"] == len(ring_outline.corners) and estimate["seconds"] >= 0

    def refuse(event):
        raise LookupError("stop here")

    with pytest.raises(LookupError, match="stop here"):
        polyarc.fit(ring_outline, n_pieces=5, seed=3, generations=1000, population=10, events=refuse)


BAD_CALLS = [
    ("image of two bands", lambda o: polyarc.trace(np.zeros((8, 8, 2), np.uint8)), ValueError, "3 bands"),
    ("image of floats", lambda o: polyarc.trace(np.zeros((8, 8))), TypeError, "uint8"),
    ("image of one row of pixels", lambda o: polyarc.trace(np.zeros(8, np.uint8)), ValueError, "2-D"),
    ("blank image", lambda o: polyarc.trace(np.full((8, 8), 255, np.uint8)), ValueError, "no dark figure"),
    ("points of one column", lambda o: polyarc.fit(o[:, :1], n_pieces=4), ValueError, r"\(N, 2\)"),
    ("points of floats", lambda o: polyarc.fit(o.astype(float), n_pieces=4), TypeError, "integers"),
    ("no pieces", lambda o: polyarc.fit(o, n_pieces=0), ValueError, "n_pieces must be from 1"),
    ("too many pieces", lambda o: polyarc.fit(o, n_pieces=10**6), ValueError, "between 1 and"),
    ("odd population", lambda o: polyarc.fit(o, n_pieces=4, population=5), ValueError, "even"),
    ("unknown method", lambda o: polyarc.fit(o, n_pieces=4, method="best"), ValueError, "genetic"),
    ("nothing asked", lambda o: polyarc.fit(o), ValueError, "n_pieces"),
    ("unknown figure", lambda o: polyarc.trace(ring_image(), figure="solid"), ValueError, "figure"),
]


@pytest.mark.parametrize("case", BAD_CALLS, ids=[c[0] for c in BAD_CALLS])
def test_errors_are_python_exceptions(case, ring_outline):
    _, call, kind, words = case
    with pytest.raises(kind, match=words):
        call(ring_outline)


def test_filled_plate_gives_every_boundary_fitted_within_a_tolerance():
    rows, cols = np.mgrid[0:41, 0:67]
    plate = (rows >= 4) & (rows < 37) & (cols >= 5) & (cols < 62)
    plate &= np.hypot(rows - 20, cols - 20) > 7
    plate &= np.hypot(rows - 19, cols - 46) > 10
    image = np.where(plate, 0, 255).astype(np.uint8)
    outlines = polyarc.trace(image, figure="filled", outlines="all")
    assert len(outlines) == 3
    # Along the pixel edges: the plate's least corner is its first pixel's
    # top-left corner, and its right edge lies at col 62.
    assert outlines[0].figure == "filled" and tuple(outlines[0][0]) == (4, 5)
    assert outlines[0][:, 1].max() == 62
    for outline in outlines:
        result = polyarc.fit(outline, tolerance=1.0)
        assert result.max_deviation <= 1.0 and len(result.pieces) >= 2
        assert result.figure == "filled" and 'fill-rule="evenodd"' in result.to_svg()


def test_fewest_pieces_for_an_error(ring_outline):
    loose = polyarc.fit(ring_outline, max_error=1e9)
    assert len(loose.pieces) == 2 and loose.target_met
    exact = polyarc.fit(ring_outline, n_pieces=6, method="optimum")
    fewest = polyarc.fit(ring_outline, n_pieces=6, max_error=exact.ise)
    assert len(fewest.pieces) <= 6 and fewest.ise <= exact.ise


def test_results_pickle(ring_outline):
    result = polyarc.fit(ring_outline, n_pieces=5, seed=3, generations=20, population=20)
    back = pickle.loads(pickle.dumps(result))
    assert (back.ise, back.max_deviation, back.rows, back.cols) == (result.ise, result.max_deviation, result.rows,
                                                                   result.cols)
    assert np.array_equal(back.vertices, result.vertices)
    assert [(p.kind, p.start, p.end, p.center, p.radius, p.error) for p in back.pieces] == [
        (p.kind, p.start, p.end, p.center, p.radius, p.error) for p in result.pieces]
    assert back.to_svg() == result.to_svg() and back.to_gcode() == result.to_gcode()


def test_two_threads_fitting_at_once(ring_outline):
    seeds = [1, 2, 3, 4]
    alone = [polyarc.fit(ring_outline, n_pieces=6, seed=s, generations=40, population=40).ise for s in seeds]
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        together = list(pool.map(
            lambda s: polyarc.fit(ring_outline, n_pieces=6, seed=s, generations=40, population=40).ise, seeds))
    assert together == alone


def test_dask_example_on_a_local_cluster_of_two_workers(tmp_path):
    from distributed import Client, LocalCluster
    from PIL import Image

    sys.path.insert(0, str(SOURCE / "examples"))
    import batch_fit

    for k, (inner, outer) in enumerate([(10, 13), (14, 17), (18, 21)]):
        Image.fromarray(ring_image(48, inner, outer)).save(tmp_path / f"ring{k}.png")
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None) as cluster, \
            Client(cluster):
        results = batch_fit.approximate_folder_dask(tmp_path, n_pieces=4)
    assert sorted(results) == sorted(str(p) for p in tmp_path.glob("*.png"))
    for path, result in results.items():
        assert len(result.pieces) == 4, path
        assert result.max_deviation < 3, path
    # The same function, one process per core, gives the same results.
    by_processes = batch_fit.approximate_folder(tmp_path, n_pieces=4)
    assert {p: r.ise for p, r in by_processes.items()} == {p: r.ise for p, r in results.items()}


def test_readme_python_example_runs_as_written(tmp_path, capsys):
    pytest.importorskip("PIL", reason="the README's example reads its picture with Pillow (python3-pil)")
    readme = (SOURCE / "README.md").read_text()
    code = re.search(r"^```python\n(.*?)^```$", readme, re.M | re.S).group(1)
    (tmp_path / "examples").symlink_to(SOURCE / "examples")
    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        exec(compile(code, "README.md", "exec"), {})
    finally:
        os.chdir(cwd)
    # It prints what its comment says the command line prints.
    assert capsys.readouterr().out.startswith("78.441658")
    assert "<svg" in (tmp_path / "shield.svg").read_text()
