#!/usr/bin/env python3
"""Compiles each source of a build's unity batches alone, syntax only, with the options of its batch.

A batch compiles its sources as one unit, so a source that uses a header it does not include builds there
whenever an earlier source of the batch includes it, and fails in a build without batches (the `dev`, `asan`
and `tsan` presets). Sources outside batches, and the first of each batch, are compiled as alone by the build
itself and are not checked again.

compile-alone.py [BUILD_DIR] (default build/ci): reads BUILD_DIR/compile_commands.json; PYRO_JOBS compilers at
once (every processor by default). Prints each source that does not compile alone with the compiler's errors,
and ends with 1 when there is one.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import time

INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)


def alone_commands(entry):
    """The syntax-only command of each source that the unity batch `entry` includes but the first, which comes
    before any other in its unit and so is compiled as alone by the build itself."""
    with open(entry["file"]) as f:
        sources = INCLUDE.findall(f.read())[1:]
    if not sources:
        return []
    args = entry.get("arguments") or shlex.split(entry["command"])
    if os.path.basename(args[0]) == "ccache":  # nothing to cache: a syntax check writes no object
        args = args[1:]
    kept = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or a == entry["file"]:
            continue
        kept.append(a)
    return [(s, kept + ["-fsyntax-only", s]) for s in sources]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/ci"
    jobs = int(os.environ.get("PYRO_JOBS") or os.cpu_count() or 1)
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    work = []
    for e in entries:
        if re.search(r"/Unity/unity_[0-9]+_cxx\.cxx$", e["file"]):
            work.extend((e["directory"], s, c) for s, c in alone_commands(e))
    started = time.monotonic()

    def run(item):
        directory, source, command = item
        p = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return source, p.returncode, p.stdout

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, rc, out in pool.map(run, work):
            if rc != 0:
                failed += 1
                print(f"does not compile alone: {source}\n{out}", flush=True)
    print(f"compile-alone: {len(work) - failed} of {len(work)} later sources of unity batches compile alone "
          f"({time.monotonic() - started:.0f} s, {jobs} at once)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
