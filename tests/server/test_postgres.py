"""A PostgreSQL of the caller's own for a test or the bench: initdb in a
folder of its own, the server as a child process on a free loopback port
(run as the user postgres, since it refuses root), trust for loopback
alone, and a database made for the test. Stopped and started again on the
same folder and port, as a district's database restarted.
"""

import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time

BIN = "/usr/lib/postgresql/15/bin"
USER = "postgres"


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def available():
    """'' when a private PostgreSQL can be started here, else why not."""
    if not os.path.exists(os.path.join(BIN, "postgres")):
        return "PostgreSQL is not installed (scripts/setup.sh test installs it)"
    try:
        pwd.getpwnam(USER)
    except KeyError:
        return "there is no user %s to run PostgreSQL as" % USER
    if os.geteuid() != 0:
        return "PostgreSQL is run as the user %s, which takes root" % USER
    return ""


class Postgres:
    def __init__(self, database="fractions", durable=True):
        self.root = tempfile.mkdtemp(prefix="fractions-postgres-")
        os.chmod(self.root, 0o711)
        self.data = os.path.join(self.root, "data")
        self.sockets = os.path.join(self.root, "sockets")
        user = pwd.getpwnam(USER)
        for folder in (self.data, self.sockets):
            os.makedirs(folder)
            os.chown(folder, user.pw_uid, user.pw_gid)
        self.port = _free_port()
        self.database = database
        self.durable = durable
        self.log = os.path.join(self.root, "postgres.log")
        subprocess.run([os.path.join(BIN, "initdb"), "-D", self.data, "-U", USER, "-A", "trust",
                        "-E", "UTF8", "--no-sync"], user=USER, check=True, capture_output=True)
        self.process = None
        self.start()
        self.psql("CREATE DATABASE %s" % database, database="postgres")

    def url(self):
        return "postgresql://%s@127.0.0.1:%d/%s" % (USER, self.port, self.database)

    def start(self):
        settings = ["-c", "listen_addresses=127.0.0.1", "-c", "max_connections=200"]
        if not self.durable:
            settings += ["-c", "fsync=off", "-c", "synchronous_commit=off"]
        with open(self.log, "a", encoding="utf-8") as log:
            self.process = subprocess.Popen(
                [os.path.join(BIN, "postgres"), "-D", self.data, "-p", str(self.port), "-k",
                 self.sockets] + settings, user=USER, stdout=log, stderr=log)
        give_up = time.monotonic() + 30
        while subprocess.run([os.path.join(BIN, "pg_isready"), "-q", "-h", "127.0.0.1", "-p",
                              str(self.port)]).returncode != 0:
            if self.process.poll() is not None or time.monotonic() > give_up:
                raise RuntimeError("PostgreSQL did not start: " + self.said())
            time.sleep(0.05)

    def stop(self, how=signal.SIGINT):
        """SIGINT: the fast shutdown a restart takes; SIGKILL: a crash."""
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(how)
            self.process.wait(timeout=60)
        self.process = None

    def restart(self, down_seconds=0.0):
        self.stop()
        time.sleep(down_seconds)
        self.start()

    def psql(self, command, database=None):
        return subprocess.run(
            ["psql", "-h", "127.0.0.1", "-p", str(self.port), "-U", USER, "-d",
             database or self.database, "-v", "ON_ERROR_STOP=1", "-At", "-c", command],
            check=True, capture_output=True, text=True).stdout

    def said(self):
        try:
            with open(self.log, encoding="utf-8") as log:
                return log.read()[-4000:]
        except OSError:
            return ""

    def close(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)
