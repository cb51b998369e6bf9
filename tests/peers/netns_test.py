"""The namespace runner, run from outside any namespace: addresses inside, exit status, and nothing left
running afterwards whether the command ends, times out or the runner is told to stop."""

import signal
import subprocess
import time
import unittest
import uuid

from peer_process import PYTHON, tool

RUNNER = tool("netns", "run_in_netns.py")


def leftovers(marker):
    result = subprocess.run(["pgrep", "-f", f"^{marker}"], capture_output=True, text=True)
    return result.stdout.split()


class NetnsTest(unittest.TestCase):
    def run_runner(self, *args, timeout=60):
        return subprocess.run([PYTHON, RUNNER, *args], capture_output=True, text=True, timeout=timeout)

    def test_interfaces_and_environment(self):
        script = ("ip -o -4 addr show; echo env $TANDREL_NETNS_IFACE $TANDREL_NETNS_ADDR "
                  "$TANDREL_NETNS_PEER_IFACE $TANDREL_NETNS_PEER_ADDR")
        result = self.run_runner("--", "sh", "-c", script)
        self.assertEqual(result.returncode, 0, result.stderr)
        addresses = {(line.split()[1], line.split()[3]) for line in result.stdout.splitlines()
                     if not line.startswith("env")}
        self.assertEqual(addresses, {("lo", "127.0.0.1/8"), ("veth0", "198.18.0.1/24"),
                                     ("veth1", "198.18.0.2/24")})
        self.assertIn("env veth0 198.18.0.1 veth1 198.18.0.2", result.stdout)

    def test_exit_status_and_no_process_left(self):
        cases = [  # (runner options, command end, expected status)
            ([], "exit 3", 3),
            ([], "kill -KILL $$", 128 + signal.SIGKILL),
            (["--timeout", "1"], "sleep 100", 124),
        ]
        for options, end, status in cases:
            with self.subTest(end=end):
                marker = f"{uuid.uuid4().int % 10**6}.{len(end)}17"
                script = f"sleep {marker} & (trap '' TERM; setsid sleep {marker}1 &); {end}"
                result = self.run_runner(*options, "--", "sh", "-c", script)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(leftovers(f"sleep {marker}"), [])

    def test_a_signal_to_the_runner_stops_everything(self):
        for signum, status in ((signal.SIGTERM, 128 + signal.SIGTERM), (signal.SIGKILL, -signal.SIGKILL)):
            with self.subTest(signal=signum):
                marker = f"{uuid.uuid4().int % 10**6}.{signum}9"
                runner = subprocess.Popen([PYTHON, RUNNER, "--", "sh", "-c",
                                           f"(trap '' TERM; sleep {marker}) & sleep {marker}1"])
                self.addCleanup(lambda r=runner: r.poll() is None and (r.kill(), r.wait()))
                deadline = time.monotonic() + 10
                while len(leftovers(f"sleep {marker}")) < 2 and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(len(leftovers(f"sleep {marker}")), 2)
                runner.send_signal(signum)
                self.assertEqual(runner.wait(timeout=30), status)
                deadline = time.monotonic() + 10
                while leftovers(f"sleep {marker}") and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(leftovers(f"sleep {marker}"), [])


if __name__ == "__main__":
    unittest.main()
