import os
import pathlib

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("POLYARC_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))


def read_ppm(path):
    """A binary PPM (P6, maxval 255) as a (rows, cols, 3) uint8 array."""
    data = pathlib.Path(path).read_bytes()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at : at + 1].isspace():
            at += 1
        end = at
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    cols, rows = int(fields[1]), int(fields[2])
    return np.frombuffer(data, np.uint8, rows * cols * 3, at + 1).reshape(rows, cols, 3)


def ring_image(size=64, inner=18, outer=22):
    """A dark ring on white, gray."""
    r, c = np.mgrid[0:size, 0:size]
    d = np.hypot(r - (size - 1) / 2, c - (size - 1) / 2)
    return np.where((d >= inner) & (d <= outer), 0, 255).astype(np.uint8)


@pytest.fixture(scope="session")
def ring_outline():
    import polyarc

    return polyarc.trace(ring_image())[0]
