"""The faults a district meets, against the database store behind the
example front: the database restarted under load, a server process killed
mid-save, and the front's upstream losing a process. The pupils' clients
send again what was not answered, as the page's outbox does, and every test
a pupil sent is then in the class's history once: the acknowledged ones and
the ones sent again alike. Each case is bounded to seconds.

Skipped, saying why, where this build's server has no database store.
"""

import os
import signal
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import district  # noqa: E402
import front_test  # noqa: E402

PUPILS = 40
TESTS = 3


class FaultsTest(front_test.DistrictCase):
    def load_with(self, school, fault, after):
        """The class's load, with `fault` done `after` seconds into it; every
        test the pupils sent, once each, in the history."""
        failed = []

        def noted():
            try:
                fault()
            except Exception as why:  # noqa: BLE001 - said by the test below
                failed.append(why)

        timer = threading.Timer(after, noted)
        timer.start()
        try:
            times, pupils = district.run_load(school.front, "/c/7B", PUPILS, TESTS, 2.0)
        finally:
            timer.join()
        self.assertEqual(failed, [], "the fault itself failed")
        sent = sorted(pupil.test_id for pupil in pupils)
        acknowledged = sorted(pupil.test_id for pupil in pupils if pupil.acknowledged)
        self.assertEqual(acknowledged, sent, "a test was never acknowledged")
        self.assertEqual(sorted(school.history()), sent, "a test lost or kept twice")
        self.assertEqual(len(times), PUPILS * TESTS)
        return sum(pupil.retried for pupil in pupils)

    def test_the_database_restarted_under_load(self):
        school = self.start(3, need_database=True)

        def restart():
            # Away for a second, as a database machine restarted: long
            # enough that calls meet it away, not only their connections cut.
            self.postgres._stop_postmaster()
            time.sleep(1.0)
            if not self.postgres._postmaster():
                raise AssertionError("PostgreSQL did not start again")

        retried = self.load_with(school, restart, 0.8)
        self.assertGreater(retried, 0, "the restart was not met: no call was sent again")

    def test_each_process_says_whether_its_database_answers(self):
        school = self.start(2, need_database=True)

        def health(server):
            # Asked of the process itself, as a watch beside the front does.
            connection = district.http.client.HTTPConnection("127.0.0.1", server.port,
                                                             timeout=30)
            connection.request("GET", "/api/health", headers={"Host": district.NAME})
            status = connection.getresponse().status
            connection.close()
            return status

        self.assertEqual([health(server) for server in school.servers], [200, 200])
        self.postgres._stop_postmaster()
        try:
            self.assertEqual([health(server) for server in school.servers], [503, 503])
        finally:
            self.assertTrue(self.postgres._postmaster(), "PostgreSQL did not start again")
        district.wait_until(lambda: [health(s) for s in school.servers] == [200, 200], 10,
                            "the processes to find their database again")

    def test_a_process_killed_mid_save(self):
        # Without the database, the one process on the school's folders:
        # its pupils sign in again to it once it is back.
        school = self.start(3)

        def kill_and_start_again():
            school.servers[0].kill(signal.SIGKILL)
            time.sleep(0.5)
            school.servers[0].start()

        retried = self.load_with(school, kill_and_start_again, 0.8)
        # Met by the pupils (a call cut, sent again) or at least by the
        # front (a connection refused, passed to another process).
        met = retried > 0 or any(
            sign in school.front.errors(100000)
            for sign in ("connect() failed", "prematurely closed", "reset by peer"))
        self.assertTrue(met, "the kill was not met")

    def test_the_front_losing_a_process_and_taking_it_back(self):
        school = self.start(3, need_database=True)
        pupil = school.pupil()
        self.assertEqual(pupil.sign_in("1001", "ANN"), 200)
        school.servers[0].kill(signal.SIGKILL)
        # Passed over at once, without the pupil sending anything again.
        statuses = [pupil.call("GET", "/api/records")[0] for _ in range(60)]
        self.assertEqual(statuses, [200] * 60)
        # Started again, it is tried once its fail_timeout (5 s, counted by
        # nginx in whole seconds: up to 6) is over: with the other two gone,
        # it alone answers.
        school.servers[0].start()
        time.sleep(6.5)
        for server in school.servers[1:]:
            server.kill(signal.SIGKILL)
        statuses = [pupil.call("GET", "/api/records")[0] for _ in range(20)]
        self.assertEqual(statuses, [200] * 20)


if __name__ == "__main__":
    unittest.main()
