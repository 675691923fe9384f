#!/usr/bin/env python3
"""Ends the test command: lists every test CTest skipped, with the reason the test
gave, and fails when a real-host test (CTest label "real-host") skipped, unless the
real hosts were left out on purpose.

usage: report-skipped-tests.py BUILD_DIR RESULTS_XML [--allow-real-host-skips]

RESULTS_XML is CTest's JUnit report (ctest --output-junit); the labels come from
ctest --show-only=json-v1.
"""

import json
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

REAL_HOST_LABEL = "real-host"


def skip_reason(output, fallback):
    """The reason a test printed: our Python tests print "SKIP  reason", GoogleTest
    prints "file:line: Skipped" and the reason on the next line."""
    found = re.search(r"^SKIP +(.+)$", output, re.M)
    if found:
        return found.group(1).strip()
    found = re.search(r": Skipped\n(.+)$", output, re.M)
    if found:
        return found.group(1).strip()
    return fallback or "no reason given"


def skipped_tests(results_xml):
    """[(name, reason)] of the tests the report shows as not run."""
    skipped = []
    for case in ET.parse(results_xml).getroot().iter("testcase"):
        marker = case.find("skipped")
        if case.get("status") != "notrun" and marker is None:
            continue
        output = case.findtext("system-out") or ""
        skipped.append((case.get("name"), skip_reason(output, marker.get("message") if marker is not None else "")))
    return skipped


def tests_labelled(build_dir, label):
    shown = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                           capture_output=True, text=True, check=True).stdout
    names = set()
    for test in json.loads(shown).get("tests", []):
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS" and label in prop.get("value", []):
                names.add(test["name"])
    return names


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 2:
        sys.exit(__doc__)
    build_dir, results_xml = args
    allow_real_host_skips = "--allow-real-host-skips" in sys.argv[1:]

    real_hosts = tests_labelled(build_dir, REAL_HOST_LABEL)
    skipped = skipped_tests(results_xml)
    if not skipped:
        print("[tests] no test skipped")
        return 0
    print("[tests] skipped:")
    for name, reason in skipped:
        print("  %s%s: %s" % (name, " (real host)" if name in real_hosts else "", reason))
    refused = [name for name, _ in skipped if name in real_hosts]
    if refused and not allow_real_host_skips:
        print("[tests] error: %s skipped; the real-host tests must run (scripts/setup-test-hosts.sh installs "
              "their hosts), or pass --without-real-hosts to scripts/test.sh to leave them out on purpose"
              % ", ".join(refused))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
