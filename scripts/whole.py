#!/usr/bin/env python3
"""Runs every test program of a build whole, one process for all its cases.

CTest runs each case in a process of its own; run whole, a case also meets
whatever the cases before it left behind (windows, pending messages, files,
registry values, instances). Both ways must pass.

    scripts/whole.py BUILD_DIR [JOBS]

The programs, their folders and their environment come from CTest's own
description of the tests. Prints one line a program and, for each that
failed, the end of its output; exits 1 when any failed.
"""
import json
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor


def programs(build):
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                             capture_output=True, text=True).stdout
    found = {}
    for test in json.loads(listing)["tests"]:
        command = test.get("command")
        if not command:
            continue
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        entry = found.setdefault(command[0], {
            "folder": properties.get("WORKING_DIRECTORY", build),
            "environment": environment(properties),
            # Any option beyond the filter that CTest passes to every case.
            "options": [a for a in command[1:] if not a.startswith("--gtest_filter=")],
            "timeout": 0.0,
        })
        entry["timeout"] += float(properties.get("TIMEOUT", 120.0))
    return found


def environment(properties):
    env = dict(os.environ)
    for item in properties.get("ENVIRONMENT", []):
        name, _, value = item.partition("=")
        env[name] = value
    for item in properties.get("ENVIRONMENT_MODIFICATION", []):
        name, _, change = item.partition("=")
        operation, _, value = change.partition(":")
        if operation == "set":
            env[name] = value
        elif operation == "unset":
            env.pop(name, None)
    return env


def run(program, entry):
    start = time.monotonic()
    try:
        done = subprocess.run([program] + entry["options"], cwd=entry["folder"],
                              env=entry["environment"], capture_output=True, text=True,
                              errors="replace", timeout=entry["timeout"])
        code, output = done.returncode, done.stdout + done.stderr
    except subprocess.TimeoutExpired as expired:
        code = "timeout"
        output = expired.stdout or ""
        if isinstance(output, bytes):
            output = output.decode(errors="replace")
    return program, code, output, time.monotonic() - start


def main():
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    found = programs(build)
    failed = []
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for program, code, output, seconds in pool.map(lambda p: run(p, found[p]),
                                                       sorted(found)):
            name = os.path.basename(program)
            ok = code == 0
            print(f"{'passed' if ok else 'FAILED'} {name} ({seconds:.1f} s)", flush=True)
            if not ok:
                failed.append(name)
                lines = output.splitlines()
                marks = [l for l in lines if "Failure" in l or "FAILED" in l]
                print("\n".join(marks[:40] + ["  ..."] + lines[-60:]), flush=True)
    print(f"{len(found) - len(failed)} of {len(found)} test programs passed run whole")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
