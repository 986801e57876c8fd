"""A district on this machine for a test or the bench: nginx started from
examples/nginx/fractions.conf as a process of the caller's own (its own
prefix, pid file, temporary folders and loopback ports, a certificate made
for it), several `fractions serve` processes behind it, and a browser's
calls through it over HTTPS, as the page makes them.

Nothing here outlives the caller: every process is its child, on loopback
only, and every wait is bounded.
"""

import asyncio
import http.client
import os
import re
import signal
import socket
import ssl
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "nginx", "fractions.conf")
# The name pupils type, as the example's server_name and --server-name say.
NAME = "lessons.district.example"
NGINX = "/usr/sbin/nginx"


def wait_until(condition, seconds, what, describe=lambda: ""):
    give_up = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > give_up:
            raise AssertionError("waited %g s for %s; %s" % (seconds, what, describe()))
        time.sleep(0.02)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listens(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def make_certificate(folder):
    """A self-signed certificate for NAME and 127.0.0.1; (certificate, key)."""
    cert, key = os.path.join(folder, "front.pem"), os.path.join(folder, "front.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=" + NAME,
                    "-addext", "subjectAltName=DNS:%s,IP:127.0.0.1" % NAME,
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    return cert, key


def client_context(cert):
    context = ssl.create_default_context(cafile=cert)
    return context


def render_example(example, https_port, http_port, cert, key, upstream_ports):
    """The example's text with this machine's ports and certificate in place
    of the district's; every change must find its line, so that a test
    never runs a front the example does not describe."""
    text = example
    servers = re.findall(r"^( +)server 127\.0\.0\.1:\d+ (.*);\n", text, re.M)
    if not servers:
        raise AssertionError("the example's upstream names no process")
    indent, parameters = servers[0]
    upstream = "".join("%sserver 127.0.0.1:%d %s;\n" % (indent, port, parameters)
                       for port in upstream_ports)
    text, found = re.subn(r"(^ +server 127\.0\.0\.1:\d+ .*;\n)+", lambda _: upstream, text,
                          flags=re.M)
    changes = [(found, "the upstream's servers")]
    for old, new in [
        ("listen 80;", "listen 127.0.0.1:%d;" % http_port),
        ("listen [::]:80;\n", ""),
        ("listen 443 ssl http2;", "listen 127.0.0.1:%d ssl http2;" % https_port),
        ("listen [::]:443 ssl http2;\n", ""),
    ]:
        changes.append((text.count(old), old))
        text = text.replace(old, new)
    for directive, path in [("ssl_certificate", cert), ("ssl_certificate_key", key)]:
        text, found = re.subn(r"^( +)%s [^;]+;" % directive, r"\g<1>%s %s;" % (directive, path),
                              text, flags=re.M)
        changes.append((found, directive))
    for found, what in changes:
        if found != 1:
            raise AssertionError("the example's %s: found %d times, not once" % (what, found))
    return text


class Front:
    """nginx from the example, in `folder`, before the processes at `ports`."""

    def __init__(self, folder, ports, connections=1024):
        self.folder = folder
        os.makedirs(os.path.join(folder, "temp"), exist_ok=True)
        self.cert, self.key = make_certificate(folder)
        self.port, self.http_port = free_port(), free_port()
        with open(EXAMPLE, encoding="utf-8") as example:
            site = render_example(example.read(), self.port, self.http_port, self.cert,
                                  self.key, ports)
        with open(os.path.join(folder, "fractions.conf"), "w", encoding="utf-8") as out:
            out.write(site)
        temp = os.path.join(folder, "temp")
        with open(os.path.join(folder, "nginx.conf"), "w", encoding="utf-8") as out:
            out.write(
                "daemon off;\nmaster_process off;\npid %(f)s/nginx.pid;\n"
                "error_log %(f)s/error.log warn;\nworker_rlimit_nofile %(files)d;\n"
                "events { worker_connections %(c)d; }\n"
                "http {\n  access_log off;\n"
                "  client_body_temp_path %(t)s/body;\n  proxy_temp_path %(t)s/proxy;\n"
                "  fastcgi_temp_path %(t)s/fastcgi;\n  uwsgi_temp_path %(t)s/uwsgi;\n"
                "  scgi_temp_path %(t)s/scgi;\n"
                "  include %(f)s/fractions.conf;\n}\n" % {
                    "f": folder, "t": temp, "c": connections, "files": connections * 2 + 64})
        self.process = subprocess.Popen(
            [NGINX, "-p", folder + "/", "-c", os.path.join(folder, "nginx.conf"),
             "-e", os.path.join(folder, "error.log")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: listens(self.port) or self.process.poll() is not None, 20,
                   "nginx to listen", self.errors)
        if self.process.poll() is not None:
            raise AssertionError("nginx did not start: " + self.errors())

    def errors(self, most=4000):
        try:
            with open(os.path.join(self.folder, "error.log"), encoding="utf-8") as log:
                return log.read()[-most:]
        except OSError:
            return "(no error log)"

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Serve:
    """`fractions serve` on `port` (0: a free one), behind the front at 127.0.0.1."""

    def __init__(self, launcher, store, folder, page, port=0, extra=()):
        self.launcher, self.store, self.folder, self.page = launcher, list(store), folder, page
        self.extra = list(extra)
        self.port = port
        self.said_path = os.path.join(folder, "serve-%d.log" % id(self))
        self.process = None
        self.start()

    def start(self):
        env = dict(os.environ, HOME=self.folder, XDG_CONFIG_HOME=os.path.join(self.folder, "config"))
        said = open(self.said_path, "a", encoding="utf-8")
        start = os.path.getsize(self.said_path)
        self.process = subprocess.Popen(
            [self.launcher, "serve"] + self.store +
            ["--listen", "127.0.0.1:%d" % self.port, "--server-name", NAME,
             "--trusted-proxy", "127.0.0.1", "--page", self.page] + self.extra,
            stderr=said, stdout=subprocess.DEVNULL, env=env)
        said.close()

        def port():
            with open(self.said_path, encoding="utf-8") as log:
                log.seek(start)
                found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", log.read())
            return found and int(found.group(1))

        self.port = wait_until(lambda: port() or self.process.poll() is not None, 30,
                               "the server to listen", self.said)
        if self.process.poll() is not None:
            raise AssertionError("the server did not start: " + self.said())

    def said(self):
        with open(self.said_path, encoding="utf-8") as log:
            return log.read()[-4000:]

    def kill(self, signal_=signal.SIGKILL):
        self.process.send_signal(signal_)
        return self.process.wait(timeout=30)

    def stop(self):
        if self.process.poll() is None:
            return self.kill(signal.SIGTERM)
        return self.process.returncode


def school_command(launcher, store, folder, *words, password=None):
    env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"))
    subprocess.run([launcher, "school"] + list(store) + list(words), check=True, env=env,
                   input=(password + "\n") if password else None, text=True,
                   capture_output=True)


def record(key, name, tries=0, right=0):
    counts = "0" * 16 + "%02d%02d" % (tries, right) + "0" * 12
    return ("%-15s%-7s" % (key, name) + counts).encode()


def user_line(key, name):
    # user.dat's line: the number, then the name in the next zone of 14.
    return ("%s%s%s\r\n" % (key, " " * (14 - len(key) % 14), name)).encode()


def result_line(key, name, test_id, right):
    return ("2027-01-04T09:%02d:00.000+01:00\t%032x\t%s\t%s\t10\t%d\tbrowser\n" % (
        test_id % 60, test_id, key, name, right)).encode()


class Browser:
    """One browser's calls through the front: its own connection (from the
    loopback address `source`), its cookies, the page's call header."""

    def __init__(self, front, prefix="", source="127.0.0.1"):
        self.front, self.prefix, self.source = front, prefix, source
        self.context = client_context(front.cert)
        self.cookies = {}
        self.connection = None

    def call(self, method, path, body=None, headers=None, prefixed=True):
        """(status, headers, body); a connection cut is raised as OSError. A
        kept connection the front closed meanwhile (its keepalive_timeout)
        is made again and the request sent on the new one, as a browser does."""
        if self.connection is not None:
            try:
                return self._call(method, path, body, headers, prefixed)
            except OSError as cut:
                # Only a connection closed before any answer began: any
                # other cut is the test's to see.
                if not isinstance(cut.__cause__, (http.client.RemoteDisconnected,
                                                  BrokenPipeError, ConnectionResetError)):
                    raise
        return self._call(method, path, body, headers, prefixed)

    def _call(self, method, path, body, headers, prefixed):
        if self.connection is None:
            self.connection = http.client.HTTPSConnection(
                "127.0.0.1", self.front.port, timeout=30, context=self.context,
                source_address=(self.source, 0))
        sent = {"Host": NAME, "X-Fractions": "1"}
        if self.cookies:
            sent["Cookie"] = "; ".join("%s=%s" % each for each in self.cookies.items())
        sent.update(headers or {})
        try:
            self.connection.request(method, (self.prefix if prefixed else "") + path, body, sent)
            answer = self.connection.getresponse()
            data = answer.read()
        except (OSError, http.client.HTTPException) as cut:
            self.connection.close()
            self.connection = None
            raise OSError("the call was cut: %s" % cut) from cut
        for value in answer.msg.get_all("Set-Cookie") or []:
            name, _, rest = value.partition("=")
            self.cookies[name.strip()] = rest.split(";")[0]
        return answer.status, answer.msg, data

    def sign_in(self, key, name):
        return self.call("POST", "/api/pupil", ("key=%s&name=%s" % (key, name)).encode(),
                         {"Content-Type": "application/x-www-form-urlencoded"})[0]

    def close(self):
        if self.connection is not None:
            self.connection.close()
            self.connection = None


class Pupil:
    """A pupil finishing a test as the page does (sign in, read the records,
    put their record, send the finished test, put user.dat), over asyncio
    for the bench's thousands. A call the front or the server could not
    answer (cut, 502, 503) is sent again after a moment, as the page's
    outbox does; a 401 (the session lost) signs in again first."""

    def __init__(self, front_port, context, prefix, key, name, test_id, source):
        self.port, self.context, self.prefix = front_port, context, prefix
        self.key, self.name, self.test_id, self.source = key, name, test_id, source
        self.cookie = None
        self.stream = None
        self.retried = 0
        self.acknowledged = False

    async def _connect(self):
        self.stream = await asyncio.wait_for(asyncio.open_connection(
            "127.0.0.1", self.port, ssl=self.context, server_hostname=NAME,
            local_addr=(self.source, 0)), 10)

    async def _once(self, method, path, body, content_type):
        if self.stream is None:
            await self._connect()
        reader, writer = self.stream
        head = "%s %s%s HTTP/1.1\r\nHost: %s\r\nX-Fractions: 1\r\nContent-Length: %d\r\n" % (
            method, self.prefix, path, NAME, len(body))
        if content_type:
            head += "Content-Type: %s\r\n" % content_type
        if self.cookie:
            head += "Cookie: %s\r\n" % self.cookie
        writer.write(head.encode() + b"\r\n" + body)
        await writer.drain()
        status_line = await reader.readline()
        if not status_line:
            raise ConnectionError("closed")
        status = int(status_line.split()[1])
        length, close = 0, False
        while True:
            line = (await reader.readline()).decode("latin-1")
            if line in ("\r\n", ""):
                break
            name, _, value = line.partition(":")
            name = name.strip().lower()
            if name == "content-length":
                length = int(value)
            elif name == "connection" and value.strip().lower() == "close":
                close = True
            elif name == "set-cookie" and value.strip().startswith("fractions-pupil="):
                self.cookie = value.strip().split(";")[0]
        data = await reader.readexactly(length)
        if close:
            self.drop()
        return status, data

    def drop(self):
        if self.stream is not None:
            self.stream[1].close()
            self.stream = None

    async def call(self, method, path, body=b"", content_type=None, give_up=60.0, ok=(200,)):
        """The answer's (status, body), sent again until it is one of `ok`
        or `give_up` seconds have gone by."""
        until = time.monotonic() + give_up
        while True:
            try:
                status, data = await asyncio.wait_for(
                    self._once(method, path, body, content_type), 35)
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ValueError,
                    IndexError, ssl.SSLError):
                self.drop()
                status, data = 0, b""
            if status in ok:
                return status, data
            if status == 401 and path != "/api/pupil":
                self.retried += 1
                await self.sign_in()
                continue
            if status not in (0, 502, 503, 504) or time.monotonic() > until:
                return status, data
            self.retried += 1
            await asyncio.sleep(0.2)

    async def sign_in(self):
        status, _ = await self.call("POST", "/api/pupil",
                                    ("key=%s&name=%s" % (self.key, self.name)).encode(),
                                    "application/x-www-form-urlencoded")
        if status != 200:
            raise AssertionError("a sign-in was refused: %d" % status)

    async def finish_test(self, times):
        """The whole test's calls; the save's seconds into `times`."""
        await self.sign_in()
        mine = record(self.key, self.name, 10, self.test_id % 11)
        while True:
            _, view = await self.call("GET", "/api/records")
            place = len(view) // 54 + 1
            for at in range(0, len(view) - 53, 54):
                if view[at:at + 22] == mine[:22]:
                    place = at // 54 + 1
            status, _ = await self.call("PUT", "/api/records/%d" % place, mine,
                                        "application/octet-stream", ok=(200, 409))
            if status == 200:
                break
        start = time.perf_counter()
        status, said = await self.call("POST", "/api/results",
                                       result_line(self.key, self.name, self.test_id,
                                                   self.test_id % 11), "text/plain")
        if status != 200:
            raise AssertionError("a finished test was refused: %d %r" % (status, said))
        times.append(time.perf_counter() - start)
        self.acknowledged = True
        await self.call("PUT", "/api/user.dat", user_line(self.key, self.name),
                        "application/octet-stream")
        self.drop()


def history_ids(csv):
    """The test ids of a history.csv, each as many times as it is there."""
    ids = []
    for row in csv.decode("utf-8").splitlines()[1:]:
        if row:
            ids.append(int(row.rsplit(",", 1)[1], 16))
    return ids


def teacher_history(front, codes, name, password):
    """Each class's history.csv through the front, as the teacher downloads
    it, on one sign-in; a list of them when `codes` is a list."""
    teacher = Browser(front)
    status = teacher.call("POST", "/api/teacher/sign-in",
                          ("name=%s&password=%s" % (name, password.replace(" ", "+"))).encode(),
                          {"Content-Type": "application/x-www-form-urlencoded"})[0]
    if status != 200:
        raise AssertionError("the teacher's sign-in was refused: %d" % status)
    csvs = []
    for code in codes if isinstance(codes, list) else [codes]:
        status, _, csv = teacher.call("GET", "/c/%s/api/teacher/history.csv" % code)
        if status != 200:
            raise AssertionError("the history of %s was refused: %d" % (code, status))
        csvs.append(csv)
    teacher.close()
    return csvs if isinstance(codes, list) else csvs[0]


def run_pupils(front, tests):
    """Each of `tests`, a (start in seconds, prefix, key, name, test id,
    source address), finished as the page does, the tests of one pupil one
    after another; (the save's seconds of each test acknowledged, every
    Pupil). One event loop for all: a client of a thread each would measure
    its own locks more than the district."""
    context = client_context(front.cert)
    times, done = [], []
    by_pupil = {}
    for test in tests:
        by_pupil.setdefault((test[1], test[2]), []).append(test)

    async def one(theirs):
        await asyncio.sleep(theirs[0][0])
        for _, prefix, key, name, test_id, source in theirs:
            pupil = Pupil(front.port, context, prefix, key, name, test_id, source)
            done.append(pupil)
            await pupil.finish_test(times)

    async def all_of_them():
        await asyncio.gather(*[one(theirs) for theirs in by_pupil.values()])

    asyncio.run(all_of_them())
    return times, done


def run_load(front, prefix, pupils, tests, spread, first_key=1000, first_id=1, rooms=30):
    """`pupils` pupils each finishing `tests` tests one after another, their
    starts spread over `spread` seconds, from a loopback address a room of
    `rooms`."""
    return run_pupils(front, [
        (spread * n / max(pupils, 1), prefix, "%d" % (first_key + n), "P%d" % n,
         first_id + n * tests + test, "127.0.0.%d" % (2 + n // rooms))
        for n in range(pupils) for test in range(tests)])
