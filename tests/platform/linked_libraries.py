#!/usr/bin/env python3
"""Fails when a program links a library it does not use at its start.

Each executable is given with the libraries it must not link: the lessons none
of the class server's (its HTTP, TLS, password hashing and PostgreSQL), and none of those
they load when first needed (libharu at the first PDF, libpng at the first
picture, libcups at the first job sent, libcurl at the first call to a class
server, espeak-ng in the voice helper); the server none of the window's.

    linked_libraries.py EXECUTABLE:FORBIDDEN,FORBIDDEN... ...
"""
import os
import subprocess
import sys


def needed(executable):
    dynamic = subprocess.run(["readelf", "-d", executable], check=True, capture_output=True,
                             text=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines()
            if "(NEEDED)" in line]


def main(arguments):
    faults = []
    for argument in arguments:
        executable, forbidden = argument.split(":", 1)
        # A build of some targets alone (the lesson recipe's copy) has not
        # made every program: what is not there links nothing.
        if not os.path.exists(executable):
            print(f"not built: {executable}")
            continue
        for library in needed(executable):
            for name in forbidden.split(","):
                if library.startswith(name + ".") or library.startswith(name + "-"):
                    faults.append(f"{executable} links {library}")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
