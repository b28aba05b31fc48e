#!/usr/bin/env python3
"""Names every skipped test of a ctest run, with its reason.

Usage: skipped-tests.py LABEL JUNIT_XML
(JUNIT_XML as written by ctest --output-junit). ctest's summary hides the
reason a GoogleTest test gives GTEST_SKIP(), and a pytest run that ctest
counts as one test hides its own skips; both are read from the output kept
in the file. Prints nothing when nothing was skipped."""
import re
import sys
import xml.etree.ElementTree as ElementTree


def gtest_reason(output):
    """The message between GoogleTest's "FILE:LINE: Skipped" and its
    "[  SKIPPED ]" line."""
    match = re.search(r"^[^\n]*: Skipped\n(.*?)^\[  SKIPPED \]", output, re.M | re.S)
    reason = " ".join(match.group(1).split()) if match else ""
    return reason or "(no reason given)"


def main():
    label, path = sys.argv[1], sys.argv[2]
    skipped = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        output = case.findtext("system-out") or ""
        if case.find("skipped") is not None:
            skipped.append((case.get("name"), gtest_reason(output)))
        # pytest -rs: "SKIPPED [1] FILE:LINE: REASON"
        for line in re.findall(r"^SKIPPED \[\d+\] (.*)$", output, re.M):
            where, _, reason = line.partition(": ")
            skipped.append(("%s (%s)" % (case.get("name"), where), reason or "(no reason given)"))
    if skipped:
        print("%s: %d skipped:" % (label, len(skipped)))
        for name, reason in skipped:
            print("  %s: %s" % (name, reason))


if __name__ == "__main__":
    main()
