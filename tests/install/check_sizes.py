#!/usr/bin/env python3
"""Usage: check_sizes.py [project root]. Prints every source file under src/
over 450 lines and every function there over 120 lines, and fails when there
is one: a file does one job, and a function fits on a screen or two.

A function (or a lambda) is taken to start at a line that closes its
parameter list and opens its body (`...) {`, or `{` alone after such a line)
and to end at the matching `}`; an outer function counts its lambdas."""
import pathlib
import sys

MAX_FILE_LINES = 450
MAX_FUNCTION_LINES = 120


def code_of(line):
    """The line without its comment and its string and character literals."""
    out, quote, i = [], None, 0
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif line.startswith("//", i):
            break
        else:
            out.append(c)
        i += 1
    return "".join(out)


def heads_body(code, previous):
    """Whether the `{` ending `code` opens a function's body."""
    head = code[:-1].rstrip() or previous
    if head.lstrip().startswith(("namespace", "struct", "class", "enum", "extern", "union")):
        return False
    return head.endswith((")", "const", "noexcept", "override")) or ") ->" in head


def check(root):
    faults = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        lines = path.read_text(encoding="utf-8").split("\n")
        name = path.relative_to(root)
        if len(lines) - 1 > MAX_FILE_LINES:
            faults.append(f"{name}: {len(lines) - 1} lines, over {MAX_FILE_LINES}")
        # Braces outside any function: namespaces, classes, initializers;
        # a function's body is counted from its `{` to its matching `}`.
        depth, start, body_depth, previous = 0, None, 0, ""
        for i, line in enumerate(lines):
            code = code_of(line).rstrip()
            if start is None and code.endswith("{") and heads_body(code, previous):
                start, body_depth = i, depth
            depth += code.count("{") - code.count("}")
            if start is not None and depth <= body_depth:
                if i - start + 1 > MAX_FUNCTION_LINES:
                    faults.append(f"{name}:{start + 1}: a function of {i - start + 1} lines, over {MAX_FUNCTION_LINES}")
                start = None
            if code.strip():
                previous = code.strip()
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
    faults = check(root)
    for fault in faults:
        print(fault)
    print(f"check_sizes: {len(faults)} file(s) or function(s) too long" if faults
          else "check_sizes: every file and function within its size")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
