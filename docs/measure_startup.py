#!/usr/bin/env python3
"""Measures the program under Xvfb: the time from starting the process to its main window
being shown (mapped on the X server), and its resident memory at rest.

usage: measure_startup.py <program> [runs]

Each run gets a fresh temporary home (sign-in screen), or one with the guest marker (the
sidebar); the X server is one Xvfb started here. Window appearance is polled with xdotool
every 5 ms, so times are good to about 10 ms.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DISPLAY = os.environ.get("ZD_MEASURE_DISPLAY", ":98")


def shown(env):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Zadodeduv$"],
                           env=env, capture_output=True, text=True)
    return found.stdout.strip() != ""


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def run_once(program, guest, rest_seconds):
    home = tempfile.mkdtemp(prefix="zd-measure-")
    try:
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        data = os.path.join(home, "Library", "Application Support", "Zadodeduv")
        os.makedirs(data)
        if guest:
            open(os.path.join(data, "guest_mode"), "w").close()
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "run"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"), DISPLAY=DISPLAY)
        env.pop("QT_QPA_PLATFORM", None)
        start = time.monotonic()
        process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not shown(env):
            if time.monotonic() - start > 30:
                raise RuntimeError("no window within 30 s")
            time.sleep(0.005)
        elapsed_ms = (time.monotonic() - start) * 1000
        rss = None
        if rest_seconds:
            time.sleep(rest_seconds)
            rss = rss_kib(process.pid)
        process.terminate()
        process.wait()
        return elapsed_ms, rss
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    xvfb = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        run_once(program, False, 0)  # warms the file cache
        for guest, label in ((False, "sign-in screen"), (True, "sidebar (guest)")):
            times, memory = [], []
            for _ in range(runs):
                elapsed, rss = run_once(program, guest, 10 if len(memory) < 3 else 0)
                times.append(elapsed)
                if rss is not None:
                    memory.append(rss / 1024)
            print(f"{label}: start to window median {statistics.median(times):.0f} ms "
                  f"(min {min(times):.0f}, max {max(times):.0f}, {runs} runs); "
                  f"resident memory at rest median {statistics.median(memory):.1f} MiB "
                  f"(min {min(memory):.1f}, max {max(memory):.1f}, {len(memory)} runs, after 10 s)")
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
