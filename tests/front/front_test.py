"""The district's front (examples/nginx/fractions.conf) before real server
processes: a pupil signing in and saving through it, the teacher's report
through it, each client counted by its own address behind it, the names it
serves, and a process killed while its pupils go on.

Against the database store when this build has one (several processes on
one PostgreSQL, any of which may answer a pupil's next request); else one
process on a school's folders, and the cases that need shared sessions are
skipped, saying why.
"""

import os
import shutil
import signal
import socket
import ssl
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import district  # noqa: E402
import postgres_fixture  # noqa: E402

LAUNCHER = os.environ.get("FRACTIONS_LAUNCHER", "")
PASSWORD = "chalk and slate"


def database_store():
    """'' when this build's server keeps a district in a database; else why not."""
    if not LAUNCHER:
        return "FRACTIONS_LAUNCHER is not set"
    usage = district.subprocess.run([LAUNCHER, "serve", "--help"], capture_output=True,
                                    text=True).stdout
    if "--database" not in usage:
        return "this build's server has no database store (--database)"
    return ""


class District:
    """A school of one class, 7B, with its teacher T, kept where the store
    says, and `processes` servers on it behind the front."""

    def __init__(self, folder, processes, database=None):
        """`database`: the URL of an empty database, else a school's folders."""
        self.folder = folder
        self.page = os.path.join(folder, "web")
        os.makedirs(self.page)
        with open(os.path.join(self.page, "index.html"), "w", encoding="utf-8") as out:
            out.write("<!doctype html><title>lessons</title>")
        self.database = database
        self.store = (["--database", database] if database else
                      ["--school", os.path.join(folder, "school")])
        for words in [("add-class", "7B"), ("add-teacher", "T"), ("assign", "T", "7B")]:
            district.school_command(LAUNCHER, self.store, folder, *words)
        district.school_command(LAUNCHER, self.store, folder, "set-password", "T",
                                password=PASSWORD)
        self.servers, self.front, self.browsers = [], None, []
        try:
            for _ in range(processes):
                self.servers.append(district.Serve(LAUNCHER, self.store, folder, self.page))
            self.front = district.Front(os.path.join(folder, "front"),
                                        [server.port for server in self.servers])
        except BaseException:
            # Nothing of a district half started outlives the test.
            self.close()
            raise

    def browser(self, prefix="", source="127.0.0.1"):
        """A browser of its own, closed with the district."""
        self.browsers.append(district.Browser(self.front, prefix, source))
        return self.browsers[-1]

    def pupil(self, source="127.0.0.1"):
        return self.browser("/c/7B", source)

    def history(self):
        return district.history_ids(district.teacher_history(self.front, "7B", "T", PASSWORD))

    def close(self):
        for browser in self.browsers:
            browser.close()
        if self.front:
            self.front.stop()
        ended = [server.stop() for server in self.servers]
        return ended


class DistrictCase(unittest.TestCase):
    """A district of the test's own, closed after it: its servers ended by
    SIGTERM (or killed by the test), their sanitizers quiet."""

    def setUp(self):
        if not LAUNCHER:
            self.skipTest("FRACTIONS_LAUNCHER is not set")
        for tool in (district.NGINX, "/usr/bin/openssl"):
            if not os.path.exists(tool):
                self.skipTest(tool + " is not installed (scripts/setup.sh test installs it)")
        self.folder = tempfile.mkdtemp(prefix="fractions-front-")
        self.district = None

    def tearDown(self):
        if self.district:
            ended = self.district.close()
            for server in self.district.servers:
                self.assertNotIn("Sanitizer", server.said(), server.said())
            if os.environ.get("FRACTIONS_FRONT_LOGS"):
                for server in self.district.servers:
                    print("---- server\n" + server.said())
                print("---- front\n" + self.district.front.errors(100000))
            self.assertTrue(all(code in (0, -signal.SIGKILL) for code in ended), ended)
        shutil.rmtree(self.folder, ignore_errors=True)

    # The test process's PostgreSQL, started at the first test that needs
    # it and stopped as the process ends; each test a fresh database on it.
    postgres = None

    def start(self, processes, need_database=False):
        why = database_store()
        if not why and DistrictCase.postgres is None:
            DistrictCase.postgres = postgres_fixture.Cluster.start()
        if not why and DistrictCase.postgres is None:
            why = postgres_fixture.Cluster.why_not
        if why and need_database:
            self.skipTest("needs the database store, for sessions every process shares: " + why)
        url = None if why else DistrictCase.postgres.fresh_database()
        self.district = District(self.folder, processes if url else 1, url)
        return self.district

    def save_a_test(self, pupil, key, name, test_id):
        """The page's calls for a finished test, each answered 200."""
        mine = district.record(key, name, 10, 7)
        status, _, view = pupil.call("GET", "/api/records")
        self.assertEqual(status, 200)
        place = len(view) // 54 + 1
        for at in range(0, len(view) - 53, 54):
            if view[at:at + 22] == mine[:22]:
                place = at // 54 + 1
        for method, path, body in [
                ("PUT", "/api/records/%d" % place, mine),
                ("POST", "/api/results", district.result_line(key, name, test_id, 7)),
                ("PUT", "/api/user.dat", district.user_line(key, name))]:
            status, _, said = pupil.call(method, path, body)
            self.assertEqual(status, 200, "%s %s: %r" % (method, path, said))


class FrontTest(DistrictCase):
    def test_a_pupil_saves_and_the_teacher_reads_the_report_through_the_front(self):
        school = self.start(3)
        ann = school.pupil("127.0.0.2")
        self.assertEqual(ann.sign_in("1001", "ANN"), 200)
        self.save_a_test(ann, "1001", "ANN", 0xA1)
        # Her second test, on whichever process answers.
        self.save_a_test(ann, "1001", "ANN", 0xA2)
        status, headers, _ = ann.call("GET", "/api/class")
        self.assertEqual(status, 200)
        self.assertIn("max-age=31536000", headers.get("Strict-Transport-Security", ""))
        self.assertTrue(all("Secure" in cookie for cookie in
                            ann.call("POST", "/api/pupil", b"key=1001&name=ANN", {
                                "Content-Type": "application/x-www-form-urlencoded"})[1]
                            .get_all("Set-Cookie")))

        teacher = school.browser()
        status = teacher.call("POST", "/api/teacher/sign-in",
                              b"name=T&password=chalk+and+slate",
                              {"Content-Type": "application/x-www-form-urlencoded"})[0]
        self.assertEqual(status, 200)
        status, _, report = teacher.call("GET", "/c/7B/api/teacher/report")
        self.assertEqual(status, 200)
        self.assertIn(b'"name":"ANN"', report)
        self.assertEqual(sorted(school.history()), [0xA1, 0xA2])

    def test_the_names_the_front_serves_are_the_servers(self):
        school = self.start(1)
        stranger = school.browser()
        # The front passes the name on, and the server behind it still
        # refuses a name it was not given (a DNS rebinding's).
        for host, status in [(district.NAME, 200), ("rebound.attacker.example", 421)]:
            self.assertEqual(stranger.call("GET", "/api/class", headers={"Host": host})[0],
                             status, host)
        stranger.close()
        plain = district.http.client.HTTPConnection("127.0.0.1", school.front.http_port,
                                                    timeout=10)
        plain.request("GET", "/c/7B/", headers={"Host": district.NAME})
        answer = plain.getresponse()
        plain.close()
        self.assertEqual(answer.status, 301)
        self.assertEqual(answer.getheader("Location"), "https://%s/c/7B/" % district.NAME)
        # Past the server's own limit on a body, refused at the front.
        pupil = school.pupil()
        self.assertEqual(pupil.sign_in("1001", "ANN"), 200)
        self.assertEqual(pupil.call("PUT", "/api/user.dat", b"x" * 5000)[0], 413)

    def test_slow_senders_are_cut_at_the_front_and_hold_up_no_save(self):
        school = self.start(1)
        context = district.client_context(school.front.cert)

        def connection(source):
            raw = socket.create_connection(("127.0.0.1", school.front.port), timeout=15,
                                           source_address=(source, 0))
            return context.wrap_socket(raw, server_hostname=district.NAME)

        head = "POST /c/7B/api/pupil HTTP/1.1\r\nHost: %s\r\nX-Fractions: 1\r\n" % district.NAME
        # One dribbles its head a byte a second; one sends a head and then
        # never the body it promised.
        dribbler, silent = connection("127.0.0.5"), connection("127.0.0.6")
        silent.sendall((head + "Content-Length: 100\r\n\r\n").encode())
        started = time.monotonic()
        cut = {}

        def dribble():
            for byte in (head * 4).encode():
                try:
                    dribbler.sendall(bytes([byte]))
                    dribbler.setblocking(False)
                    if dribbler.recv(4096) is not None:
                        break
                except (ssl.SSLWantReadError, BlockingIOError):
                    pass
                except OSError:
                    break
                finally:
                    dribbler.setblocking(True)
                time.sleep(1.0)
            cut["dribbler"] = time.monotonic() - started

        def wait_silent():
            try:
                silent.recv(4096)
            except OSError:
                pass
            cut["silent"] = time.monotonic() - started

        threads = [threading.Thread(target=dribble), threading.Thread(target=wait_silent)]
        for thread in threads:
            thread.start()
        ann = school.pupil("127.0.0.2")
        self.assertEqual(ann.sign_in("1001", "ANN"), 200)
        saved_at = time.monotonic()
        self.save_a_test(ann, "1001", "ANN", 0xB1)
        self.assertLess(time.monotonic() - saved_at, 2.0, "a save waited for the slow senders")
        for thread in threads:
            thread.join(timeout=20)
        dribbler.close()
        silent.close()
        # The server's own limits, held by the front: 5 s of silence, 10 s
        # for a whole head.
        self.assertLess(cut.get("silent", 99), 8)
        self.assertLess(cut.get("dribbler", 99), 13)

    def test_each_client_behind_the_front_is_counted_by_its_own_address(self):
        school = self.start(1)

        def sign_in(source, password):
            teacher = district.Browser(school.front, source=source)
            status = teacher.call("POST", "/api/teacher/sign-in",
                                  ("name=T&password=" + password).encode(), {
                                      "Content-Type": "application/x-www-form-urlencoded",
                                      # Claimed by the client: the front's own
                                      # entry comes after it, and wins.
                                      "X-Forwarded-For": "10.9.8.7"})[0]
            teacher.close()
            return status

        for i in range(4):
            sign_in("127.0.0.2", "guess%d" % i)
        self.assertEqual(sign_in("127.0.0.2", "chalk+and+slate"), 429, "the guesser")
        self.assertEqual(sign_in("127.0.0.3", "chalk+and+slate"), 200,
                         "the teacher beside the guesser, through the same front")

    def test_a_process_killed_and_the_pupils_next_request_served_by_another(self):
        school = self.start(3, need_database=True)
        pupils = [school.pupil("127.0.0.%d" % (2 + n)) for n in range(6)]
        for n, pupil in enumerate(pupils):
            self.assertEqual(pupil.sign_in("%d" % (1001 + n), "P%d" % n), 200)
            self.save_a_test(pupil, "%d" % (1001 + n), "P%d" % n, 0x100 + n)
        school.servers[0].kill(signal.SIGKILL)
        # Each pupil's next test, with no retry of their own: a process that
        # refuses the connection is passed over by the front, and the
        # session is the database's.
        for n, pupil in enumerate(pupils):
            self.save_a_test(pupil, "%d" % (1001 + n), "P%d" % n, 0x200 + n)
        self.assertEqual(sorted(school.history()),
                         [0x100 + n for n in range(6)] + [0x200 + n for n in range(6)])


if __name__ == "__main__":
    unittest.main()
