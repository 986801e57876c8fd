"""Which store the server of a browser test keeps its classes in: class
folders (the default), or, with FRACTIONS_WEB_STORE=database, a database on a
PostgreSQL of the test process's own (tests/postgres_fixture.py), one fresh
database for each test. The same tests run against both (tests/web_tests.cmake
gives each file a second entry for the database).

What a test reads back is read through the store's own door: a class
folder's files where they are, a database's through `fractions school
export` into a folder of the test's own, so that the bytes compared are the
ones a class folder would hold."""

import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import postgres_fixture  # noqa: E402

_cluster = []


def database_chosen():
    return os.environ.get("FRACTIONS_WEB_STORE", "folders") == "database"


def skip_unless_ready(test):
    """Skips `test` (a TestCase) with the reason when its store cannot be had."""
    if database_chosen() and _database_cluster() is None:
        raise unittest.SkipTest(postgres_fixture.Cluster.why_not)


def _database_cluster():
    if not _cluster:
        _cluster.append(postgres_fixture.Cluster.start())
    return _cluster[0]


def launcher():
    path = os.environ.get("FRACTIONS_LAUNCHER", "")
    if not os.access(path, os.X_OK):
        raise RuntimeError("FRACTIONS_LAUNCHER does not name the launcher: %r" % path)
    return path


class School:
    """A school of the test's own in the chosen store, with its settings
    folder beside it in `scratch`."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(scratch, "config"))
        if database_chosen():
            self.folder = None
            self.url = _database_cluster().fresh_database()
            self.arguments = ["--database", self.url]
        else:
            self.folder = os.path.join(scratch, "school")
            self.arguments = ["--school", self.folder]

    def command(self, *words, password=None):
        """`fractions school` on this school."""
        subprocess.run([launcher(), "school"] + self.arguments + list(words), check=True,
                       stderr=subprocess.DEVNULL, env=self.environment,
                       input=password and password + "\n", text=True)

    def file(self, code, name):
        """The bytes of the class's file `name` as a class folder holds them, or
        None when it has none."""
        if self.folder is not None:
            return _read(os.path.join(self.folder, code, name))
        out = tempfile.mkdtemp(prefix="fractions-export-", dir=self.scratch)
        shutil.rmtree(out)  # the export makes its folder
        said = subprocess.run([launcher(), "school"] + self.arguments + ["export", out],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              env=self.environment, text=True)
        try:
            if said.returncode != 0:
                raise AssertionError("the export failed: " + said.stdout)
            return _read(os.path.join(out, code, name))
        finally:
            shutil.rmtree(out, ignore_errors=True)


def _read(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as kept:
        return kept.read()


class Pupil:
    """A pupil's calls as the page makes them, on the class at `prefix` of the
    server on `port`: what a test puts in a class before it starts, in any
    store."""

    def __init__(self, port, prefix, key, name):
        self.port, self.prefix = port, prefix
        body = "key=%s&name=%s" % (key, name)
        status, _, answer = self._call("POST", "/api/pupil", body,
                                       {"Content-Type": "application/x-www-form-urlencoded"})
        if status != 200:
            raise AssertionError("the sign-in of %s was refused: %d" % (name, status))
        self.cookie = answer.getheader("Set-Cookie").split(";")[0]

    def _call(self, method, path, body, headers):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            connection.request(method, self.prefix + path, body, dict(headers, **{
                "X-Fractions": "1"}))
            answer = connection.getresponse()
            return answer.status, answer.read(), answer
        finally:
            connection.close()

    def call(self, method, path, body=None):
        status, said, _ = self._call(method, path, body, {"Cookie": self.cookie})
        if status != 200:
            raise AssertionError("%s %s was refused: %d %r" % (method, path, status, said))
        return said

    def save_record(self, record):
        """`record` (one whole record of this pupil's) kept after the class's last."""
        view = self.call("GET", "/api/records")
        self.call("PUT", "/api/records/%d" % (len(view) // 54 + 1), record)

    def send_result(self, line):
        """One line of the journal, as the page sends a finished test."""
        self.call("POST", "/api/results", line.encode("utf-8"))
