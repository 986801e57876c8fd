#!/usr/bin/env python3
"""Fails when a backend's header says wrongly which of Device's optional calls it implements.

Each device header opens with two lists: "Device's optional calls it
implements:" and "Left as device.h has them:". Together they must name every
call of platform/device.h that has a body there (a default), each once, and
the first must be exactly those the class overrides. Every backend's folder
under platform/ has such a header.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
IMPLEMENTS = "Device's optional calls it implements:"
LEFT = "Left as device.h has them:"


def optional_calls():
    text = (root / "platform" / "device.h").read_text()
    calls = set()
    # A virtual call and what follows its brackets: "= 0;" for one each backend
    # must make, a body for an optional one.
    pattern = r"virtual\s+[^;{()]*?\b(\w+)\([^;{]*?\)\s*(?:const\s*)?(=\s*0\s*;|\{|;)"
    for match in re.finditer(pattern, text):
        if match.group(2).startswith("{"):
            calls.add(match.group(1))
    return calls


def named(text):
    """The call names of a list, without what is said about them in brackets."""
    while True:
        shorter = re.sub(r"\([^()]*\)", "", text)
        if shorter == text:
            break
        text = shorter
    return [word for word in re.findall(r"[A-Za-z_]\w*", text) if word not in ("and", "none")]


def check(header, calls):
    """The faults of one header, named by its path from the top."""
    text = (root / header).read_text()
    # The header's opening comment, a line at a time.
    opening = []
    for line in text.splitlines():
        if not line.startswith("//"):
            break
        opening.append(line[2:].strip())
    said = "\n".join(opening)
    if IMPLEMENTS not in said:
        return [f"{header}: its opening comment lacks \"{IMPLEMENTS}\""]
    said = said[said.index(IMPLEMENTS) + len(IMPLEMENTS):]
    if LEFT not in said:
        return [f"{header}: no \"{LEFT}\" list after \"{IMPLEMENTS}\""]
    implemented_text, left_text = said.split(LEFT, 1)
    left_text = left_text.split("\n\n", 1)[0]
    implemented = named(implemented_text)
    left = named(left_text)
    faults = []
    for name in implemented + left:
        if name not in calls:
            faults.append(f"{header}: {name} is no optional call of Device")
    for name in sorted(calls - set(implemented) - set(left)):
        faults.append(f"{header}: {name} is in neither list")
    for name in sorted(set(implemented) & set(left)):
        faults.append(f"{header}: {name} is in both lists")
    overridden = set(re.findall(r"\b(\w+)\([^;{]*\)\s*(?:const\s*)?override\b", text)) & calls
    for name in sorted(overridden - set(implemented)):
        faults.append(f"{header}: overrides {name}, which its list leaves as device.h has it")
    for name in sorted(set(implemented) - overridden):
        faults.append(f"{header}: says it implements {name}, which it does not override")
    return faults


def main():
    calls = optional_calls()
    if not calls:
        print("platform/device.h: no optional calls found", file=sys.stderr)
        return 1
    headers = [path for path in sorted(root.glob("*/**/*.h"))
               if path.relative_to(root).parts[0] not in ("build", "tests", "bench", "fuzz")
               and re.search(r"public\s+(platform::)?Device\b", path.read_text())]
    faults = []
    # A backend whose device the search above misses would go unchecked.
    for backend in sorted(path for path in (root / "platform").iterdir() if path.is_dir()):
        if not any(backend in header.parents for header in headers):
            faults.append(f"{backend.relative_to(root)}: no header of a Device found to check")
    for header in headers:
        faults += check(header.relative_to(root), calls)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        return 1
    print(f"device lists hold: {len(headers)} backends, {len(calls)} optional calls")
    return 0


if __name__ == "__main__":
    sys.exit(main())
