#!/usr/bin/python3
"""The class server under attack from the network: for each attack, a fresh
server, the attack running for a few seconds from loopback addresses
(127.0.0.2 and up play the other machines), a pupil saving meanwhile; the
99th percentile of those saves (of the page's loads, while the lock is
stuck) and the server's peak memory.

  server_attacks.py LAUNCHER [PAGE_FOLDER]

Every attack is bounded in count and time and aims at 127.0.0.1 only.
"""

import fcntl
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

SECONDS = 8
SAVE_TIMEOUT = 15


def record(key, name, tries, right):
    counts = "0" * 16 + "%02d%02d" % (tries, right) + "0" * 12
    return ("%-15s%-7s" % (key, name) + counts).encode()


def stranger(n):
    return "127.0.%d.%d" % (1 + n // 250, 2 + n % 250)


class Server:
    def __init__(self, launcher, folder, page, extra=()):
        self.said = tempfile.TemporaryFile(mode="w+")
        arguments = [launcher, "serve", "--data", os.path.join(folder, "class"),
                     "--listen", "127.0.0.1:0"] + list(extra)
        if page:
            arguments += ["--page", page]
        self.process = subprocess.Popen(arguments, stderr=self.said, text=True)
        deadline = time.monotonic() + 30
        self.port = None
        while self.port is None and time.monotonic() < deadline:
            self.said.seek(0)
            found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", self.said.read())
            self.port = found and int(found.group(1))
            if self.process.poll() is not None:
                raise RuntimeError("the server did not start")
            time.sleep(0.05)

    def peak_mb(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0

    def stop(self):
        self.process.kill()
        self.process.wait(timeout=30)
        self.said.close()


def exchange(port, data, source="127.0.0.1", timeout=SAVE_TIMEOUT, read=True):
    """Sends `data` on a connection of its own; the answer's bytes, b"" on a failure."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                      source_address=(source, 0)) as s:
            s.sendall(data)
            if not read:
                return b""
            got = b""
            while b"\r\n\r\n" not in got:
                chunk = s.recv(65536)
                if not chunk:
                    break
                got += chunk
            found = re.search(rb"Content-Length: (\d+)", got)
            length = int(found.group(1)) if found else 0
            while len(got) - got.find(b"\r\n\r\n") - 4 < length:
                chunk = s.recv(65536)
                if not chunk:
                    break
                got += chunk
            return got
    except OSError:
        return b""


def request(method, path, body=b"", headers=""):
    return ("%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fractions: 1\r\n%sContent-Length: %d\r\n\r\n"
            % (method, path, headers, len(body))).encode() + body


def cookie_of(answer):
    found = re.search(rb"Set-Cookie: ([^;]+);", answer)
    return found.group(1).decode() if found else ""


def timed_saves(port, stop, times, key="1001"):
    """A pupil signs in and saves again and again until `stop`: each save's seconds."""
    while not stop.is_set():
        start = time.perf_counter()
        signed_in = exchange(port, request("POST", "/api/pupil", b"key=%s&name=ANN" % key.encode()))
        cookie = cookie_of(signed_in)
        answer = b""
        if cookie:
            answer = exchange(port, request("PUT", "/api/records/1", record(key, "ANN", 3, 2),
                                            "Cookie: %s\r\n" % cookie))
        took = time.perf_counter() - start
        times.append(took if answer.startswith(b"HTTP/1.1 200") else max(took, SAVE_TIMEOUT))
        time.sleep(0.05)


def timed_page(port, stop, times):
    while not stop.is_set():
        for path in ("/", "/teacher.html", "/api/class"):
            start = time.perf_counter()
            answer = exchange(port, request("GET", path))
            took = time.perf_counter() - start
            times.append(took if answer.startswith(b"HTTP/1.1 200") else max(took, SAVE_TIMEOUT))
        time.sleep(0.05)


# --- The attacks: each runs until `stop` ---------------------------------------

def chunked_bodies(port, stop, folder, notes):
    def one(n):
        path = "/api/pupil" if n % 2 else "/api/user.dat"
        chunk = b"10000\r\n" + b"x" * 0x10000 + b"\r\n"
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5,
                                          source_address=(stranger(n), 0)) as s:
                s.sendall(("%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fractions: 1\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n"
                           % ("POST" if n % 2 else "PUT", path)).encode())
                sent = 0
                while sent < (60 << 20) and not stop.is_set():
                    s.sendall(chunk)
                    sent += len(chunk)
        except OSError:
            pass

    run_threads(stop, [lambda n=n: repeat(stop, lambda: one(n)) for n in range(8)])


def broken_framing(port, stop, folder, notes):
    cases = [
        b"PUT /api/user.dat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -1\r\n\r\n",
        b"PUT /api/user.dat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n"
        b"Content-Length: 70\r\n\r\nabc",
        b"PUT /api/user.dat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000000\r\n\r\n",
        b"PUT /api/user.dat HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked, identity"
        b"\r\n\r\n",
        b"PATCH /api/user.dat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
        b"GET /api/class HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" * 3,
    ]

    def one(n):
        exchange(port, cases[n % len(cases)], stranger(n % 50), timeout=6)

    run_threads(stop, [lambda n=n: repeat(stop, lambda: one(n), counted=True)
                       for n in range(24)])


def open_connections(port, count, per_address, head):
    """`count` connections, `per_address` from each stranger, each having sent `head`."""
    held = []
    for n in range(count):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=2,
                                         source_address=(stranger(n // per_address), 0))
            s.sendall(head)
            held.append(s)
        except OSError:
            pass
    return held


def slow_headers(port, stop, folder, notes):
    held = open_connections(port, 1000, 25, b"GET / HTTP/1.1\r\nHo")
    while not stop.wait(2):
        for s in list(held):
            try:
                s.send(b"x")
            except OSError:
                held.remove(s)
    for s in held:
        s.close()


def full_heads(port, stop, folder, notes):
    held = open_connections(port, 1400, 40,
                            b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + b"x" * 14000)
    stop.wait()
    for s in held:
        s.close()


def sign_in_flood(port, stop, folder, notes):
    teacher = cookie_of(exchange(port, request("POST", "/api/teacher/sign-in",
                                               b"password=chalk+and+slate")))

    def one(a):
        count = 0
        while count < 100 and not stop.is_set():
            exchange(port, request("POST", "/api/pupil", b"key=%d&name=X" % (10000 + a * 100 + count)),
                     stranger(a), timeout=5)
            count += 1

    run_threads(stop, [lambda a=a: one(a) for a in range(48)])
    report = exchange(port, request("GET", "/api/teacher/report", b"", "Cookie: %s\r\n" % teacher))
    notes.append("the teacher signed in after: %s"
                 % ("yes" if report.startswith(b"HTTP/1.1 200") else "no"))


def password_guesses(port, stop, folder, notes):
    checked = []

    def one(a):
        n = 0
        while not stop.is_set() and n < 400:
            answer = exchange(port, request("POST", "/api/teacher/sign-in", b"password=guess%d" % n),
                              stranger(a * 400 + n % 400), timeout=10)
            checked.append(answer.startswith(b"HTTP/1.1 403"))
            n += 1

    run_threads(stop, [lambda a=a: one(a) for a in range(8)])
    notes.append("%d guesses checked" % sum(checked))


def foreign_names(port, stop, folder, notes):
    answered = []

    cases = [
        b"GET /api/class HTTP/1.1\r\nHost: rebound.attacker.example\r\n\r\n",
        b"POST /api/pupil HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://rebound.attacker.example"
        b"\r\nX-Fractions: 1\r\nContent-Length: 16\r\n\r\nkey=1001&name=AN",
    ]

    def one(n):
        answered.append(exchange(port, cases[n % 2], stranger(n % 50), timeout=6)
                        .startswith(b"HTTP/1.1 200"))

    run_threads(stop, [lambda n=n: repeat(stop, lambda: one(n), counted=True)
                       for n in range(16)])
    notes.append("%d of %d answered" % (sum(answered), len(answered)))


def stuck_lock(port, stop, folder, notes):
    path = os.path.join(folder, "class", "students.rec")
    with open(path, "ab") as held:
        fcntl.flock(held, fcntl.LOCK_EX)

        def one(n):
            cookie = cookie_of(exchange(port, request(
                "POST", "/api/pupil", b"key=%d&name=W" % (5000 + n)), stranger(n)))
            exchange(port, request("PUT", "/api/records/1", record(str(5000 + n), "W", 1, 1),
                                   "Cookie: %s\r\n" % cookie), stranger(n), timeout=SECONDS + 5)

        threads = [threading.Thread(target=one, args=(n,), daemon=True) for n in range(270)]
        for thread in threads:
            thread.start()
        stop.wait()
        fcntl.flock(held, fcntl.LOCK_UN)
        for thread in threads:
            thread.join(timeout=SAVE_TIMEOUT)


def repeat(stop, what, counted=False):
    while not stop.is_set():
        what()


def run_threads(stop, bodies):
    threads = [threading.Thread(target=body, daemon=True) for body in bodies]
    for thread in threads:
        thread.start()
    stop.wait()
    for thread in threads:
        thread.join(timeout=10)


ATTACKS = [
    ("4 chunked bodies of 60 MB, 8 at once", chunked_bodies, "save"),
    ("4 broken framing, pipelining, PATCH", broken_framing, "save"),
    ("5 1,000 slow headers from 40 addresses", slow_headers, "save"),
    ("5 1,400 connections of 14 kB heads", full_heads, "save"),
    ("6 4,800 pupils' sign-ins, 48 addresses", sign_in_flood, "save"),
    ("7 password guesses, rotating addresses", password_guesses, "save"),
    ("8 foreign Host and Origin", foreign_names, "save"),
    ("9 a stuck lock, 270 saves waiting", stuck_lock, "page"),
]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def measure(launcher, page):
    """[(name, what, p99 ms, peak MB, saves)] for each attack."""
    rows = []
    # The slow headers' thousand connections are this process's files too.
    _, most = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(most, 8192), most))
    for name, attack, what in ATTACKS:
        folder = tempfile.mkdtemp(prefix="fractions-attack-bench-")
        password_file = os.path.join(folder, "teacher-password")
        subprocess.run([launcher, "serve", "--set-teacher-password", "--password-file",
                        password_file], input="chalk and slate\n", text=True,
                       stderr=subprocess.DEVNULL)
        os.makedirs(os.path.join(folder, "class"))
        server = Server(launcher, folder, page, ["--password-file", password_file])
        stop = threading.Event()
        times = []
        notes = []
        try:
            attacker = threading.Thread(target=attack, args=(server.port, stop, folder, notes),
                                        daemon=True)
            attacker.start()
            time.sleep(1)
            watcher = threading.Thread(
                target=timed_page if what == "page" else timed_saves,
                args=(server.port, stop, times), daemon=True)
            watcher.start()
            time.sleep(SECONDS)
            stop.set()
            watcher.join(timeout=SAVE_TIMEOUT + 5)
            attacker.join(timeout=SAVE_TIMEOUT + 5)
            peak = server.peak_mb()
        finally:
            server.stop()
            shutil.rmtree(folder, ignore_errors=True)
        rows.append((name, what, percentile(times, 99) * 1000 if times else float("inf"), peak,
                     len(times), "; ".join(notes)))
        print("server attacks: %s done" % name, file=sys.stderr)
    return rows


def print_rows(rows):
    print("\nThe class server under attack (each %d s, from loopback): p99 of a pupil's save "
          "(of the page's loads for 9), peak memory\n" % SECONDS)
    print("%-44s %12s %5s %10s   %s" % ("attack", "p99", "n", "peak", "targets (100 ms, 32 MB)"))
    for name, what, p99, peak, count, note in rows:
        met = p99 <= 100 and peak <= 32
        print("%-44s %9.1f ms %5d %7.1f MB   %-7s %s" % (name, p99, count, peak,
                                                       "met" if met else "missed", note))


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    print_rows(measure(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None))
    return 0


if __name__ == "__main__":
    sys.exit(main())
