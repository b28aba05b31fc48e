#!/usr/bin/env python3
"""Every include points down.

The folders of src/ are layers; docs/architecture.md draws them. A source
may include headers of its own folder and of the layers under it, never of
one above or beside it, and each stage library links only libraries of the
layers under it. The public headers (include/polyarc) are the library's
interface; only src/api and what is above it include them. The clients of
the library (the Python module, the examples) include the public headers
only.

Usage: check_layers.py [project root]. Prints every include or link that
does not point down and exits 1 when there is one, else exits 0.
"""
import pathlib
import re
import sys

# Each layer and the layers right under it; it may reach everything under
# those too.
UNDER = {
    "records": [],                    # plain records every stage shares
    "limits": ["records"],            # the process's memory budget
    "imaging": ["records"],           # pictures in memory: luminance, threshold
    "thinning": ["records"],
    "contour": ["records"],
    "fit": ["limits"],                # one piece by a line or an arc, error floors
    "pieces": ["records"],            # the geometry of a fitted piece
    "ga": ["fit"],
    "optimum": ["fit", "pieces"],
    "render": ["imaging", "pieces"],  # drawings and vector files of the pieces
    "stages": ["thinning", "contour"],
    "engine": ["ga", "optimum"],      # the decisions the program and the library share
    "polyarc": [],                    # include/polyarc: the public headers
    "api": ["polyarc", "stages", "engine", "render"],
    "picture_files": ["imaging", "limits"],  # decoders, JPEG encoder: the program's only
    "driver": ["api", "picture_files"],      # the program
}

# Clients of the library: what they may include.
CLIENTS = {"python": {"polyarc"}, "examples": {"polyarc"}, "web": {"polyarc"}}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"', re.M)
LINK = re.compile(r"target_link_libraries\(\s*polyarc_(\w+)\s+(?:PUBLIC|PRIVATE|INTERFACE)([^)]*)\)")


def reachable():
    """Each layer's own name and every layer under it."""
    below = {}

    def walk(name, seen):
        if name in seen:
            raise SystemExit(f"check_layers: the layers go round in a circle at {name}")
        if name not in below:
            below[name] = {name}.union(*(walk(n, seen | {name}) for n in UNDER[name]))
        return below[name]

    for name in UNDER:
        walk(name, set())
    return below


def sources(folder):
    for pattern in ("*.h", "*.cpp"):
        yield from sorted(folder.rglob(pattern))


def includes(path):
    return INCLUDE.findall(path.read_text(errors="replace"))


def check(root):
    below = reachable()
    faults = []
    folders = [(p, p.name) for p in sorted((root / "src").iterdir()) if p.is_dir()]
    folders.append((root / "include" / "polyarc", "polyarc"))
    for folder, name in folders:
        if name not in UNDER:
            faults.append(f"src/{name}: a folder without a layer; add it to UNDER in {pathlib.Path(__file__).name}")
            continue
        for path in sources(folder):
            for target in includes(path):
                if target not in below[name]:
                    faults.append(f"{path.relative_to(root)}: {name} includes {target}/, which is not under it")
    for name, linked in LINK.findall((root / "src" / "CMakeLists.txt").read_text()):
        for target in re.findall(r"\bpolyarc_(\w+)", linked):
            if name in below and target not in below[name]:
                faults.append(f"src/CMakeLists.txt: polyarc_{name} links polyarc_{target}, which is not under it")
    for client, allowed in CLIENTS.items():
        for path in sources(root / client):
            for target in includes(path):
                if target not in allowed:
                    faults.append(f"{path.relative_to(root)}: a client of the library includes {target}/")
    return faults


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2]
    faults = check(root)
    for fault in faults:
        print(fault)
    print(f"check_layers: {len(faults)} include(s) or link(s) not pointing down" if faults
          else "check_layers: every include and link points down")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
