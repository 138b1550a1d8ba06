#!/usr/bin/python3
"""What a gauge cycle, a click and a frame cost: prints a table and writes
it to out/bench.md.

Instructions are counted by valgrind's callgrind and attributed to the
module's own object (library calls it makes count elsewhere); the count per
cycle or click is the difference between a long and a short run, divided by
the difference in their lengths, so set-up costs drop out. Times are medians
of batches after a warm-up (panelbench times). Module sizes come from the
Windows build's section tables.

The build times (skipped with BENCH_BUILDS=0) are of a copy of the source
tree in a new folder: `make demo` from a clean build folder, then, from a
clean build folder again, the builds `make test` runs its tests in (linux,
linux-sanitize and windows), without running them.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pefile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINUX = os.path.join(ROOT, "build", "linux")
MODULES = os.path.join(LINUX, "modules")
BENCH = os.path.join(LINUX, "host", "panelbench")
GAUGES = ["ORIM_TR410", "QAV_MetricOnly_US_450", "QAV_98_200L_Fuel_Quantity"]
TARGET_CYCLE = {"ORIM_TR410": 1500, "QAV_MetricOnly_US_450": 150, "QAV_98_200L_Fuel_Quantity": 150}
TARGET_SIZE = {"ORIM_TR410": 40 * 1024, "QAV_MetricOnly_US_450": 24 * 1024, "QAV_98_200L_Fuel_Quantity": 24 * 1024}


def module_instructions(module, args):
    """Instructions executed inside the module's own code for one run."""
    path = os.path.join(MODULES, module + ".so")
    with tempfile.TemporaryDirectory() as work:
        # Each process writes its own profile (%p): the host tries each
        # module in a child process before it loads it, and that child's
        # profile would otherwise land in the same file, whichever ended
        # last. The instructions are taken by their addresses within the
        # module's code, which panelbench prints: a profiler's filing of an
        # instruction under a function (a tail call from the module into the
        # host, say) varies with where things are loaded, and so did the
        # counts of whole functions.
        env = dict(os.environ, ORIM_REGISTRY_FILE=os.path.join(work, "registry"), ORIM_SHM_PREFIX="bench_")
        run = subprocess.Popen(["valgrind", "--tool=callgrind", "--dump-instr=yes", "--dump-line=no", "--compress-pos=no",
                                "--compress-strings=no", "--callgrind-out-file=" + os.path.join(work, "callgrind.%p"), BENCH]
                               + [a if a != "MODULE" else path for a in args],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        printed, _ = run.communicate()
        if run.returncode != 0:
            raise subprocess.CalledProcessError(run.returncode, run.args)
        ranges = [(int(low, 16), int(high, 16)) for low, high in re.findall(r"^code (0x[0-9a-f]+) (0x[0-9a-f]+)$", printed, re.M)]
        if not ranges:
            raise RuntimeError(f"panelbench did not say where {path} lies")
        total = 0
        with open(os.path.join(work, f"callgrind.{run.pid}")) as profile:
            after_call = False
            inside = False  # in the module's object, whose addresses the profile gives from its load address
            for line in profile:
                if line.startswith("ob="):
                    inside = os.path.realpath(line[3:].strip()) == os.path.realpath(path)
                if line.startswith("calls="):
                    after_call = True  # the next line is the call's inclusive cost
                    continue
                if line.startswith("0x"):
                    if not after_call:
                        address, cost = line.split()[:2]
                        if inside and any(low <= int(address, 16) < high for low, high in ranges):
                            total += int(cost)
                    after_call = False
    return total


def per_step(module, make_args, short, long):
    return (module_instructions(module, make_args(long)) - module_instructions(module, make_args(short))) / (long - short)


def sizes(module):
    path = os.path.join(ROOT, "build", "windows", "modules", module + ".gau")
    if not os.path.exists(path):
        return None
    pe = pefile.PE(path)
    code_and_data = sum(s.Misc_VirtualSize for s in pe.sections if s.Name.rstrip(b"\0") != b".rsrc")
    return os.path.getsize(path), code_and_data


def build_times():
    """Seconds for `make demo` and for make test's builds, each from a clean
    build folder, in a copy of the tree."""
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                           check=True, capture_output=True).stdout.split(b"\0")
    with tempfile.TemporaryDirectory() as work:
        for name in filter(None, files):
            source = os.path.join(ROOT, os.fsdecode(name))
            if os.path.isfile(source):
                target = os.path.join(work, os.fsdecode(name))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(source, target)
        seconds = {}
        for label, goals in [("demo", ["demo"]), ("test", ["linux", "linux-sanitize", "windows", "WERROR=ON"])]:
            shutil.rmtree(os.path.join(work, "build"), ignore_errors=True)
            start = time.monotonic()
            subprocess.run(["make"] + goals, cwd=work, check=True, stdout=subprocess.DEVNULL)
            seconds[label] = time.monotonic() - start
    return seconds


def main():
    rows = []
    times = {}
    env = dict(os.environ, ORIM_REGISTRY_FILE=os.path.join(tempfile.gettempdir(), "bench_registry"),
               ORIM_SHM_PREFIX=f"bench_times_{os.getpid()}_")
    example = os.path.join(ROOT, "examples", "sim", "Aircraft", "Demo", "Panel", "panel.cfg")
    for line in subprocess.run([BENCH, "times", MODULES, example], check=True, capture_output=True, text=True,
                               env=env).stdout.splitlines():
        kind, name, micros = line.split()
        times[(kind, name)] = float(micros)

    lines = ["# Benchmarks", "",
             "Measured on this machine (2 cores); instruction counts are repeatable, times are medians.", "",
             "## Cycle cost", "",
             "| gauge | instructions in the module per cycle | target | wall time per cycle |",
             "|---|---|---|---|"]
    for gauge in GAUGES:
        count = per_step(gauge, lambda n: ["cycles", "MODULE", str(n)], 200, 1200)
        met = "met" if count <= TARGET_CYCLE[gauge] else "not met"
        lines.append(f"| {gauge} | {count:.0f} | at most {TARGET_CYCLE[gauge]} ({met}) | "
                     f"{times[('cycle', gauge)]:.2f} µs |")
    lines += ["", "## Click cost (the radio)", "", "| click | instructions in the module per click |", "|---|---|"]
    for label, area in [("COM knob step (area 27)", 27), ("COM swap, which saves to the registry (area 13)", 13)]:
        count = per_step("ORIM_TR410", lambda n, a=area: ["clicks", "MODULE", str(a), str(n)], 100, 600)
        lines.append(f"| {label} | {count:.0f} |")
    lines += ["", "## Frame cost", "", "| picture | median time per frame | frames per second |", "|---|---|---|"]
    for gauge in GAUGES + ["panel"]:
        micros = times[("frame", gauge)]
        label = "the three-gauge panel (target at most 500 µs)" if gauge == "panel" else gauge
        lines.append(f"| {label} | {micros:.0f} µs | {1e6 / micros:.0f} |")
    micros = times[("frame", "example_panel")]
    met = "met" if micros <= 1000 else "not met"
    lines.append(f"| the example aircraft's panel at its design size, 720 x 470 (target at most 1 ms, {met}) | "
                 f"{micros:.0f} µs | {1e6 / micros:.0f} |")
    still = times[("frame", "example_panel")]
    micros = times[("frame", "example_panel_moving")]
    met = "met" if micros <= 1.3 * still else "not met"
    lines.append(f"| the same with the airspeed needle moving every frame (a cycle and its resampling; "
                 f"{micros / still:.2f} times the still frame, target at most 1.3, {met}) | "
                 f"{micros:.0f} µs | {1e6 / micros:.0f} |")
    lines += ["", "## Recording a GIF", "",
              "| what is recorded | per frame: a cycle, drawing, keeping the change, its share of encoding |",
              "|---|---|"]
    lines.append(f"| the radio alone | {times[('record', 'radio')]:.0f} µs |")
    micros = times[("record", "example_panel")]
    met = "met" if micros <= 2 * still else "not met"
    lines.append(f"| the example aircraft's panel ({micros / still:.2f} times its still frame, target at most 2, "
                 f"{met}) | {micros:.0f} µs |")
    lines += ["", "## Module size (Windows build)", "",
              "| module | file | code and data without bitmaps | target |", "|---|---|---|---|"]
    for gauge in GAUGES:
        found = sizes(gauge)
        if not found:
            lines.append(f"| {gauge}.gau | (not built) | | |")
            continue
        file_size, code = found
        met = "met" if code <= TARGET_SIZE[gauge] else "not met"
        lines.append(f"| {gauge}.gau | {file_size / 1024:.1f} KiB | {code / 1024:.1f} KiB | "
                     f"at most {TARGET_SIZE[gauge] // 1024} KiB ({met}) |")
    lines += ["", "## Start-up", "", "| module | load to first drawn frame |", "|---|---|"]
    for gauge in GAUGES:
        lines.append(f"| {gauge} | {times[('startup', gauge)] / 1000:.2f} ms |")
    if os.environ.get("BENCH_BUILDS", "1") != "0":
        seconds = build_times()
        lines += ["", "## Build time (clean build folder)", "", "| what | time |", "|---|---|",
                  f"| `make demo`: panelhost and the modules of both builds, then the demo's pictures | "
                  f"{seconds['demo']:.0f} s |",
                  f"| `make test`'s builds alone (linux, linux-sanitize, windows), without running a test | "
                  f"{seconds['test']:.0f} s |"]
    text = "\n".join(lines) + "\n"
    os.makedirs(os.path.join(ROOT, "out"), exist_ok=True)
    with open(os.path.join(ROOT, "out", "bench.md"), "w", encoding="utf-8") as out:
        out.write(text)
    print(text)
    print("written to out/bench.md")


if __name__ == "__main__":
    sys.exit(main())
