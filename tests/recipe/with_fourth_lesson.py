#!/usr/bin/env python3
"""Adds a lesson to a copy of the source tree by HACKING's recipe, then builds
and tests the copy.

    with_fourth_lesson.py SOURCE WORK [--jobs N] [--web] [--target T ...]
                          [--configure ARG ...] [-- CTEST_ARG ...]

The copy is WORK/source: SOURCE's files, the folder fourth/ beside mixdrill/
(from tests/recipe/fourth) and one row more in wiring/program_table.h, and
nothing else. Only files whose bytes changed are copied again, so that a
second run rebuilds only what changed. Then, as the recipe says: configure
and build in WORK/build (only the targets named, or all), draw the doc
pictures again (`make docs`), with --web put the page together in the
copy's build/web (`make web`), and run ctest there with the arguments after
`--`.
"""
import argparse
import os
import pathlib
import subprocess
import sys
import time

ROW = 'FRACTIONS_PROGRAM(fourth, "A fourth lesson")\n'
SKIPPED = 77  # ctest's SKIP_RETURN_CODE for this test


def source_files(source):
    """The files of the tree as a checkout holds them, build folders left out."""
    try:
        listed = subprocess.run(
            ["git", "-C", str(source), "ls-files", "-z", "--cached", "--others",
             "--exclude-standard"],
            check=True, capture_output=True).stdout.decode()
        return [name for name in listed.split("\0") if name and (source / name).is_file()]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for folder, subfolders, files in os.walk(source):
            here = pathlib.Path(folder).relative_to(source)
            subfolders[:] = [s for s in subfolders
                             if s != ".git" and not (here == pathlib.Path(".") and
                                                     s.startswith("build"))]
            names += [(here / f).as_posix() for f in files]
        return names


def put(bytes_, mode, target):
    """Writes the file only when its bytes change, so its time stays otherwise."""
    if not (target.is_file() and target.read_bytes() == bytes_):
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(bytes_)
    if target.stat().st_mode & 0o777 != mode:
        target.chmod(mode)


def mirror(source, copy):
    wanted = {}  # name in the copy: its source file
    for name in source_files(source):
        wanted[name] = source / name
    lesson = source / "tests" / "recipe" / "fourth"
    for file in sorted(lesson.rglob("*")):
        if file.is_file():
            wanted[(pathlib.Path("fourth") / file.relative_to(lesson)).as_posix()] = file
    table = "wiring/program_table.h"
    for name, file in wanted.items():
        bytes_ = file.read_bytes()
        if name == table:
            bytes_ = bytes_.rstrip(b"\n") + b"\n" + ROW.encode()
        put(bytes_, file.stat().st_mode & 0o777, copy / name)
    for file in sorted(copy.rglob("*"), reverse=True):
        name = file.relative_to(copy).as_posix()
        if name.startswith("build"):
            continue  # the page `make web` puts together in the copy
        if file.is_file() and name not in wanted:
            file.unlink()
        elif file.is_dir() and not any(file.iterdir()):
            file.rmdir()


def step(what, command, quiet=False, **options):
    """Runs one step; what a quiet one says is shown only when it fails."""
    started = time.monotonic()
    print(f"== {what}: {' '.join(command)}", flush=True)
    if quiet:
        options.update(stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    done = subprocess.run(command, **options)
    print(f"== {what}: {time.monotonic() - started:.0f} s", flush=True)
    if done.returncode != 0:
        if quiet:
            sys.stdout.write(done.stdout.decode(errors="replace"))
        print(f"== {what} failed", flush=True)
        sys.exit(done.returncode)


def main():
    arguments = sys.argv[1:]
    ctest = []
    if "--" in arguments:
        ctest = arguments[arguments.index("--") + 1:]
        arguments = arguments[:arguments.index("--")]
    parser = argparse.ArgumentParser()
    parser.add_argument("source", type=pathlib.Path)
    parser.add_argument("work", type=pathlib.Path)
    parser.add_argument("--jobs", default="4")
    parser.add_argument("--web", action="store_true")
    parser.add_argument("--target", action="append", default=[])
    parser.add_argument("--configure", action="append", default=[])
    options = parser.parse_args(arguments)
    source = options.source.resolve()
    work = options.work.resolve()
    copy = work / "source"
    build = work / "build"

    if ROW.split(",")[0].encode() in (source / "wiring" / "program_table.h").read_bytes():
        # The copy's own suite: its lesson is there already.
        print("== the table has the fourth lesson already: nothing to add", flush=True)
        sys.exit(SKIPPED)
    started = time.monotonic()
    mirror(source, copy)
    print(f"== the copy with its fourth lesson: {time.monotonic() - started:.0f} s", flush=True)

    configure = ["cmake", "-S", str(copy), "-B", str(build)] + options.configure
    step("configure", configure, quiet=True)
    targets = [arg for target in options.target for arg in ("--target", target)]
    step("build", ["cmake", "--build", str(build), "-j", options.jobs] + targets, quiet=True)
    if (build / "make_doc_pictures").is_file():
        step("make docs", [str(build / "make_doc_pictures"), str(copy / "docs")], quiet=True)
    if options.web:
        # In the copy's build/web, where the browser tests and the package find it.
        step("make web", ["make", "-C", str(copy), "web", f"JOBS={options.jobs}"], quiet=True)
    step("ctest", ["ctest", "--output-on-failure"] + ctest, cwd=build)


if __name__ == "__main__":
    main()
