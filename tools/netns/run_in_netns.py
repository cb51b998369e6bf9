#!/usr/bin/python3
"""Runs one command inside a private network namespace for tests with real media.

Janus and WebRTC never gather loopback addresses, so a test whose peers exchange media needs an interface
of its own. This runner makes one: `unshare` gives a new network, PID and mount namespace (in a user
namespace of its own when the caller is not root); inside, `lo` is
brought up and a veth pair is addressed 198.18.0.1/24 (veth0) and 198.18.0.2/24 (veth1). The command sees
TANDREL_NETNS_IFACE, TANDREL_NETNS_ADDR, TANDREL_NETNS_PEER_IFACE and TANDREL_NETNS_PEER_ADDR.

The inner half of this script is PID 1 of the namespace: it reaps orphans, and when the command ends (or
the runner is told to stop) it terminates everything still running in the namespace, first with SIGTERM,
then with SIGKILL, before it exits. `unshare` ignores SIGTERM, so the outer half forwards SIGTERM, SIGINT
and SIGHUP to the inner half and kills the whole group if it does not end in time; if the outer half is
killed outright, `unshare` dies with it and the namespace goes too.

Usage: run_in_netns.py [--timeout SECONDS] -- COMMAND [ARGS...]
Exit status: the command's, or 128 + the signal that ended it; 124 when --timeout expired.
"""

import argparse
import ctypes
import os
import signal
import subprocess
import sys
import time

IFACE = "veth0"
ADDR = "198.18.0.1"
PEER_IFACE = "veth1"
PEER_ADDR = "198.18.0.2"
PREFIX = 24
GRACE_SECONDS = 5.0
TIMED_OUT = 124
PR_SET_PDEATHSIG = 1


def parse_args(argv):
    parser = argparse.ArgumentParser(description="Run a command in a private network namespace.")
    parser.add_argument("--timeout", type=float, default=None, help="kill the command after this long")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    if args.command and args.command[0] == "--":
        args.command = args.command[1:]
    if not args.command:
        parser.error("no command given")
    return args


def status_code(status):
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


def die_with_parent():
    """In the child before exec: SIGKILL it when this runner dies, even by SIGKILL. unshare's --kill-child
    then takes the namespace's first process with it, and the kernel ends the rest of the namespace."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_PDEATHSIG)")


def run_outside(args):
    inner = ["unshare", "--net", "--pid", "--fork", "--kill-child", "--mount-proc"]
    if os.geteuid() != 0:
        # Without root, a user namespace in which this user is root gives the rights for the rest.
        inner.append("--map-root-user")
    inner += [sys.executable, os.path.abspath(__file__), "--inside"]
    if args.timeout is not None:
        inner += ["--timeout", str(args.timeout)]
    proc = subprocess.Popen(inner + ["--"] + args.command, start_new_session=True, preexec_fn=die_with_parent)

    stopping = {"signal": None, "deadline": None}

    def forward(signum, _frame):
        stopping["signal"] = signum
        stopping["deadline"] = time.monotonic() + 2 * GRACE_SECONDS + 2
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, forward)
    while True:
        try:
            code = proc.wait(timeout=0.2)
            break
        except subprocess.TimeoutExpired:
            if stopping["deadline"] is not None and time.monotonic() > stopping["deadline"]:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
    return 128 + stopping["signal"] if stopping["signal"] else code


def ip(*words):
    subprocess.run(["ip", *words], check=True)


def set_up_network():
    ip("link", "set", "lo", "up")
    ip("link", "add", IFACE, "type", "veth", "peer", "name", PEER_IFACE)
    ip("addr", "add", f"{ADDR}/{PREFIX}", "dev", IFACE)
    ip("addr", "add", f"{PEER_ADDR}/{PREFIX}", "dev", PEER_IFACE)
    ip("link", "set", IFACE, "up")
    ip("link", "set", PEER_IFACE, "up")


def others_alive():
    me = os.getpid()
    return [int(p) for p in os.listdir("/proc") if p.isdigit() and int(p) != me]


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def stop_everything():
    """Ends every process left in the namespace, SIGTERM first, SIGKILL after the grace period."""
    for signum, wait in ((signal.SIGTERM, GRACE_SECONDS), (signal.SIGKILL, GRACE_SECONDS)):
        reap()
        if not others_alive():
            return
        try:
            os.kill(-1, signum)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            reap()
            if not others_alive():
                return
            time.sleep(0.05)


def run_inside(args):
    set_up_network()
    env = dict(os.environ, TANDREL_NETNS_IFACE=IFACE, TANDREL_NETNS_ADDR=ADDR,
               TANDREL_NETNS_PEER_IFACE=PEER_IFACE, TANDREL_NETNS_PEER_ADDR=PEER_ADDR)
    child = subprocess.Popen(args.command, env=env, start_new_session=True)
    stopping = {"signal": None, "deadline": None}

    def terminate(signum, _frame):
        stopping["signal"] = signum
        stopping["deadline"] = time.monotonic() + GRACE_SECONDS
        try:
            os.killpg(child.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, terminate)
    if args.timeout is not None:
        signal.signal(signal.SIGALRM, terminate)
        signal.setitimer(signal.ITIMER_REAL, args.timeout)

    # PID 1 inherits every orphan of the namespace: reap them all while waiting for the command.
    code = None
    while code is None:
        if stopping["deadline"] is not None and time.monotonic() > stopping["deadline"]:
            break
        try:
            pid, status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == child.pid:
            code = status_code(status)
        elif pid == 0:
            time.sleep(0.05)
    signal.setitimer(signal.ITIMER_REAL, 0)
    stop_everything()
    if stopping["signal"] == signal.SIGALRM:
        sys.stderr.write(f"run_in_netns: command timed out after {args.timeout} s\n")
        return TIMED_OUT
    return code if code is not None else 1


def main():
    args = parse_args(sys.argv[1:])
    return run_inside(args) if args.inside else run_outside(args)


if __name__ == "__main__":
    sys.exit(main())
