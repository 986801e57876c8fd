"""A PostgreSQL of the caller's own, for a class server kept in a database:
started in a temporary folder (initdb and postgres of Debian's postgresql),
listening on a free loopback port and a socket in that folder, trusting
whoever connects there, stopped with the process (or by stop()). Run as
root, it runs PostgreSQL as nobody, which owns the folder.

    cluster = postgres_fixture.Cluster.start()   # None, with Cluster.why_not, when it cannot
    url = cluster.fresh_database()               # postgresql://postgres@127.0.0.1:PORT/testN
"""

import atexit
import glob
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time


def _bin():
    found = [b for b in glob.glob("/usr/lib/postgresql/*/bin")
             if os.path.exists(os.path.join(b, "initdb"))]
    found.sort(key=lambda b: float(os.path.basename(os.path.dirname(b)) or 0))
    return found[-1] if found else None


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Cluster:
    why_not = ""

    def __init__(self, folder, bin_dir, run_as, syncs=False):
        self.syncs = syncs
        self.folder = folder
        self.bin = bin_dir
        self.run_as = run_as
        self.port = 0
        self.process = None
        self.databases = 0

    def _preexec(self):
        os.setsid()
        if self.run_as is not None:
            os.setgroups([])
            os.setgid(self.run_as.pw_gid)
            os.setuid(self.run_as.pw_uid)

    def _postmaster(self):
        log = open(os.path.join(self.folder, "postgres.log"), "ab")
        self.process = subprocess.Popen(
            [os.path.join(self.bin, "postgres"), "-D", os.path.join(self.folder, "data"),
             "-p", str(self.port), "-c", "listen_addresses=127.0.0.1",
             "-c", "unix_socket_directories=" + self.folder,
             "-c", "fsync=" + ("on" if self.syncs else "off"),
             "-c", "full_page_writes=" + ("on" if self.syncs else "off"),
             "-c", "max_connections=200",
             "-c", "dynamic_shared_memory_type=mmap"],
            cwd=self.folder, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            preexec_fn=self._preexec)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False
            if self._psql("postgres", "SELECT 1", check=False).returncode == 0:
                return True
            time.sleep(0.05)
        self.stop()
        return False

    def _psql(self, database, statement, check=True):
        return subprocess.run(
            [os.path.join(self.bin, "psql"), "-X", "-q", "-h", self.folder, "-p", str(self.port),
             "-U", "postgres", "-d", database, "-v", "ON_ERROR_STOP=1", "-c", statement],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=check)

    @classmethod
    def start(cls, syncs=False):
        """syncs: each commit synced to the disk, as a district's database does, for
        figures; the tests' is not."""
        bin_dir = _bin()
        if bin_dir is None:
            cls.why_not = ("PostgreSQL is not installed (Debian's postgresql package: "
                           "scripts/setup.sh test)")
            return None
        run_as = pwd.getpwnam("nobody") if os.geteuid() == 0 else None
        folder = tempfile.mkdtemp(prefix="fractions-pg-")
        if run_as is not None:
            os.chown(folder, run_as.pw_uid, run_as.pw_gid)
        cluster = cls(folder, bin_dir, run_as, syncs)
        atexit.register(cluster.stop)
        log = os.path.join(folder, "initdb.log")
        with open(log, "ab") as out:
            made = subprocess.run(
                [os.path.join(bin_dir, "initdb"), "-D", os.path.join(folder, "data"),
                 "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync"],
                cwd=folder, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                preexec_fn=cluster._preexec)
        if made.returncode != 0:
            cls.why_not = "initdb failed: " + open(log, errors="replace").read()[-2000:]
            cluster.stop()
            return None
        for _ in range(3):
            cluster.port = _free_port()
            if cluster._postmaster():
                return cluster
        cls.why_not = "PostgreSQL did not start: " + open(
            os.path.join(folder, "postgres.log"), errors="replace").read()[-2000:]
        cluster.stop()
        return None

    def sql(self, url, statements):
        """`statements` run in the database of `url` (one of this cluster's), given
        on psql's standard input, so that they may be of any length."""
        subprocess.run(
            [os.path.join(self.bin, "psql"), "-X", "-q", "-h", self.folder, "-p", str(self.port),
             "-U", "postgres", "-d", url.rsplit("/", 1)[1], "-v", "ON_ERROR_STOP=1", "-1"],
            input=statements.encode("utf-8"), stdout=subprocess.DEVNULL, check=True)

    def url_named(self, name):
        return "postgresql://postgres@127.0.0.1:%d/%s" % (self.port, name)

    def fresh_database(self):
        self.databases += 1
        name = "test%d" % self.databases
        self._psql("postgres", "CREATE DATABASE " + name)
        return self.url_named(name)

    def restart(self):
        """Stopped and started again on the same port: connections are dropped."""
        self._stop_postmaster()
        return self._postmaster()

    def _stop_postmaster(self):
        if self.process is None:
            return
        self.process.send_signal(signal.SIGINT)  # a fast shutdown
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None

    def stop(self):
        self._stop_postmaster()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None
