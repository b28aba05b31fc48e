"""Approximates every picture of a folder: on every core of this machine
with concurrent.futures, or on a Dask cluster with a Dask bag.

    python3 examples/batch_fit.py FOLDER [PIECES]
"""
import concurrent.futures
import pathlib
import sys

import numpy as np
from PIL import Image

import polyarc

PICTURES = ("*.png", "*.jpg", "*.ppm", "*.pgm", "*.bmp", "*.tif", "*.gif")


def pictures(folder):
    """The pictures of `folder`, by name."""
    return sorted(str(p) for pattern in PICTURES for p in pathlib.Path(folder).glob(pattern))


def approximate(path, n_pieces=8, seed=1):
    """(path, Approximation) of the largest outline of the picture at `path`."""
    image = np.asarray(Image.open(path).convert("RGB"))
    outline = polyarc.trace(image)[0]
    return path, polyarc.fit(outline, n_pieces=n_pieces, seed=seed)


def approximate_folder(folder, n_pieces=8):
    """Every picture of `folder`, one per core."""
    with concurrent.futures.ProcessPoolExecutor() as pool:
        return dict(pool.map(approximate, pictures(folder), [n_pieces] * len(pictures(folder))))


def approximate_folder_dask(folder, n_pieces=8):
    """The same function mapped over a Dask bag, on the cluster of the
    current dask.distributed Client (or Dask's local scheduler)."""
    import dask.bag

    paths = pictures(folder)
    bag = dask.bag.from_sequence(paths, npartitions=max(1, min(len(paths), 64)))
    return dict(bag.map(approximate, n_pieces=n_pieces).compute())


if __name__ == "__main__":
    results = approximate_folder(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 8)
    for path, result in results.items():
        print(f"{path}: {len(result.pieces)} pieces, ISE {result.ise:f}, max deviation {result.max_deviation:.2f} px")
        pathlib.Path(path).with_suffix(".svg").write_text(result.to_svg())
