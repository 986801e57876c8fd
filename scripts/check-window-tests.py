#!/usr/bin/env python3
"""Every test that types into a window holds the display, and is labelled e2e.

Keys go to whichever window has the focus, and each xdotool call of a window
test takes the focus for its own window: two such tests at once on one display
type into each other's windows, and a key of one lands in the other (a name
typed "Sam" signs in as "Sa"). ctest runs them one at a time only when each
holds RESOURCE_LOCK display. A list given to a discovered test's LABELS
(`LABELS "e2e;server"`) is spread by this CMake over the properties that follow,
and the lock goes with it without a word; so this reads what ctest will really
run. A window test is one run by an executable named *_e2e_tests.

Usage: check-window-tests.py CTEST BUILD_FOLDER
"""

import json
import os
import subprocess
import sys


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    shown = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, capture_output=True,
                           text=True, check=True)
    faults = []
    for test in json.loads(shown.stdout).get("tests", []):
        command = test.get("command") or []
        if not command or not os.path.basename(command[0]).endswith("_e2e_tests"):
            continue
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        locks = properties.get("RESOURCE_LOCK", [])
        labels = properties.get("LABELS", [])
        if "display" not in locks:
            faults.append(f"{test['name']}: no RESOURCE_LOCK display (locks {locks})")
        if not any(label.startswith("e2e") for label in labels):
            faults.append(f"{test['name']}: no e2e label (labels {labels})")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
