#!/usr/bin/env python3
"""Fails when an #include points up a layer or across to a sibling.

The layers, from the bottom: platform/ (the device interface and what every
backend shares), its backends (platform/desktop, platform/browser,
platform/headless: each uses only platform/), kit/, classfiles/ (the class
folder's files: the records read and checked, the journal's reports, the
settings files, the class's tools, the printouts' bookkeeping; on the kit),
the programs (the folders of wiring/program_table.h: each uses only
classfiles/, the kit and platform/), server/ (the class server: it keeps and
reports the records through classfiles/ and the kit; it stands above the
programs, and no program knows of it), and wiring/ on top. tests/, bench/,
fuzz/ and packaging/ stand outside and may use any.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
table = (root / "wiring" / "program_table.h").read_text()
programs = re.findall(r"^FRACTIONS_PROGRAM\(([a-z0-9_]+),", table, re.M)
backends = ["platform/desktop", "platform/browser", "platform/headless"]


def area(path):
    """The layer a file or an include path belongs to, or None outside them."""
    parts = pathlib.PurePosixPath(path).parts
    if not parts:
        return None
    if parts[0] == "platform":
        if len(parts) > 2 and "/".join(parts[:2]) in backends:
            return "/".join(parts[:2])
        return "platform"
    if parts[0] in ["kit", "classfiles", "server", "wiring"] + programs:
        return parts[0]
    return None


def allowed(source):
    if source == "platform":
        return {"platform"}
    if source in backends:
        return {"platform", source}
    if source == "kit":
        return {"platform", "kit"}
    if source == "classfiles":
        return {"platform", "kit", "classfiles"}
    if source in programs:
        return {"platform", "kit", "classfiles", source}
    if source == "server":
        return {"platform", "kit", "classfiles", "server", *programs}
    if source == "wiring":
        return {"platform", "kit", "classfiles", "server", "wiring", *programs, *backends}
    return None


include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
faults = []
for file in sorted(root.rglob("*")):
    if file.suffix not in (".h", ".cpp") or "build" in file.relative_to(root).parts[:1]:
        continue
    relative = file.relative_to(root).as_posix()
    source = area(relative)
    permitted = allowed(source)
    if permitted is None:
        continue
    for included in include.findall(file.read_text(errors="replace")):
        target = area(included)
        if target is not None and target not in permitted:
            faults.append(f"{relative}: includes {included} ({source} may not use {target})")

for fault in faults:
    print(fault, file=sys.stderr)
if faults:
    sys.exit(1)
print(f"layers hold: {len(programs)} programs, {len(backends)} backends")
