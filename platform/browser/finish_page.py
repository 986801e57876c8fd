"""Finishes the page in the web folder once its files are there: the icons,
the service worker with the version of those files, and a gzip -9 copy of
each file a server may send compressed as it is (NAME.gz).

    finish_page.py WEB_FOLDER SERVICE_WORKER_TEMPLATE
"""

import gzip
import hashlib
import json
import os
import re
import struct
import sys
import zlib

# What a start with no network needs, in the service worker's cache.
OFFLINE_FILES = ["index.html", "page.css", "records.css", "page.js", "fractions.js",
                 "manifest.json", "icon-192.png", "icon-512.png"]

BLACK, CYAN, MAGENTA, WHITE = (0, 0, 0), (85, 255, 255), (255, 85, 255), (255, 255, 255)


def icon(size):
    """Three quarters of a bar, in the lessons' colours: an RGB PNG."""
    def colour(x, y):
        u, v = x / size, y / size
        left, right, top, bottom = 0.12, 0.88, 0.36, 0.64
        edge = 0.025
        if left <= u <= right and top <= v <= bottom:
            inside = left + edge < u < right - edge and top + edge < v < bottom - edge
            part = (u - left) / (right - left) * 4
            if not inside or abs(part - round(part)) * (right - left) / 4 < edge / 2:
                return WHITE
            return CYAN if part < 3 else BLACK
        if 0.12 <= u <= 0.88 and 0.74 <= v <= 0.78:
            return MAGENTA
        return BLACK

    rows = b"".join(b"\0" + bytes(c for x in range(size) for c in colour(x, y))
                    for y in range(size))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def write_if_changed(path, data):
    try:
        with open(path, "rb") as old:
            if old.read() == data:
                return
    except OSError:
        pass
    with open(path + ".new", "wb") as new:
        new.write(data)
    os.replace(path + ".new", path)


def check_offline_files(folder):
    """Every script, style sheet, icon and manifest the page loads is kept for a
    start with no network: one missing would leave that start without it."""
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as page:
        html = page.read()
    loaded = re.findall(r'<(?:script|link)\b[^>]*\b(?:src|href)="([^"]+)"', html)
    missing = [name for name in loaded if name not in OFFLINE_FILES]
    if missing:
        sys.exit("finish_page.py: index.html loads %s, which OFFLINE_FILES lacks"
                 % ", ".join(missing))


def main(folder, template):
    check_offline_files(folder)
    for size in (192, 512):
        write_if_changed(os.path.join(folder, "icon-%d.png" % size), icon(size))
    version = hashlib.sha256()
    for name in OFFLINE_FILES:
        with open(os.path.join(folder, name), "rb") as part:
            version.update(name.encode() + b"\0" + part.read())
    with open(template, encoding="utf-8") as source:
        worker = source.read().replace("@VERSION@", version.hexdigest()[:16])
    worker = worker.replace("@FILES@", json.dumps(OFFLINE_FILES))
    write_if_changed(os.path.join(folder, "sw.js"), worker.encode())
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name.endswith((".gz", ".png")) or name.startswith(".") or not os.path.isfile(path):
            continue
        with open(path, "rb") as plain:
            write_if_changed(path + ".gz", gzip.compress(plain.read(), 9, mtime=0))


if __name__ == "__main__":
    main(*sys.argv[1:])
