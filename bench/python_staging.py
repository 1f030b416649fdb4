#!/usr/bin/python3
"""The Python staging calls beside the C++ calls, in one run: the same graphs and forms as the
C++ cases stage_and_collect/256MiB (prepared), stage_and_collect_unprepared/256MiB and
stage/4KiB (placement and layout) of korvo_bench, which it runs first on the same core, then
the Python calls on them, best of several timed loops each. Prints one table and exits 1 when
a target is missed.

    bench/python_staging.py BUILD_DIR     (build/bench: korvo_bench and the Python module)
"""

import json
import pathlib
import subprocess
import sys
import time

BUILD = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/bench").resolve()
sys.path.insert(0, str(BUILD / "python"))

import numpy as np  # noqa: E402

from korvo import package as pk  # noqa: E402
from korvo import runtime as rt  # noqa: E402

SLICE_BYTES = 4096
BINDING_BYTES = 4 << 20
DEVICE_TILES = 1472


def graph_of(size):
    """The graph of the C++ case: bindings of 4 MiB in 4096-byte region slices, each binding a
    host input and a host output."""
    bindings, tile = [], 0
    for start in range(0, size, BINDING_BYTES):
        slices = []
        for offset in range(0, min(BINDING_BYTES, size - start), SLICE_BYTES):
            slices.append(pk.RegionSlice(tile=tile, tile_address=0x50000 + offset % 0x4000,
                                         file_offset=offset, size=SLICE_BYTES))
            tile = (tile + 1) % DEVICE_TILES
        bindings.append(pk.Binding(name="tensor", dtype="u8", slices=slices))
    return rt.ExecutableGraph(host_inputs=bindings, host_outputs=bindings)


def best_ns(loop, seconds):
    """The least time of one call, over loops of `loop(count)` calls that take about 10 ms."""
    loop(1)
    start = time.perf_counter_ns()
    loop(1)
    once = max(time.perf_counter_ns() - start, 1)
    count = max(1, 10_000_000 // once)
    best = float("inf")
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        start = time.perf_counter_ns()
        loop(count)
        best = min(best, (time.perf_counter_ns() - start) / count)
    return best


# Each case: its C++ case, how much it moves, whether it collects, and the form it calls.
CASES = (("stage_and_collect/256MiB", 256 << 20, True, "prepared"),
         ("stage_and_collect_unprepared/256MiB", 256 << 20, True, "placement and layout"),
         ("stage/4KiB", 4 << 10, False, "placement and layout"))


def python_cases():
    cases = {}
    stage, collect = rt.stage_host_inputs, rt.collect_host_outputs
    for name, size, collects, form in CASES:
        graph = graph_of(size)
        layout, placement = rt.build_host_layout(graph), rt.place_host_bindings(graph)
        area = rt.HostExchangeArea(layout.protocol)
        inputs = [np.full(b.size, 0x5A, dtype=np.uint8) for b in placement.inputs.bindings]
        outputs = [np.zeros(b.size, dtype=np.uint8) for b in placement.outputs.bindings]
        if form == "prepared":
            def loop(count, r=rt.prepare_host_exchange(graph), a=area, i=inputs, o=outputs):
                for _ in range(count):
                    stage(r, i, a)
                    collect(r, a, o)
        elif collects:
            def loop(count, p=placement, l=layout, a=area, i=inputs, o=outputs):
                for _ in range(count):
                    stage(p, l, i, a)
                    collect(p, l, a, o)
        else:
            def loop(count, p=placement, l=layout, a=area, i=inputs):
                for _ in range(count):
                    stage(p, l, i, a)
        cases[name] = best_ns(loop, 2.0)
        if collects:
            assert all((o == 0x5A).all() for o in outputs), "the outputs are not the inputs"
    return cases


def cxx_cases():
    """The C++ cases' least time a call (ns), from korvo_bench's JSON."""
    out = BUILD / "python_staging.cxx.json"
    subprocess.run(
        [str(BUILD / "bench" / "korvo_bench"),
         "--benchmark_filter=^stage(_and_collect/256MiB|_and_collect_unprepared/256MiB|/4KiB)"
         "/real_time$",
         "--benchmark_repetitions=10", "--benchmark_min_time=0.1",
         f"--benchmark_out={out}", "--benchmark_out_format=json"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times = {}
    for run in json.loads(out.read_text())["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
        name = run["run_name"].removesuffix("/real_time")
        times[name] = min(times.get(name, float("inf")), run["real_time"] * scale)
    return times


def main():
    cxx = cxx_cases()
    python = python_cases()
    # The targets: the large call within 1.05 of C++, the small one within 150 ns of it.
    targets = {"stage_and_collect/256MiB": ("ratio", 1.05),
               "stage_and_collect_unprepared/256MiB": ("ratio", 1.05),
               "stage/4KiB": ("above", 150.0)}
    met = True
    print(f"{'case':36} {'C++ ns':>14} {'Python ns':>14} {'ratio':>7} {'above ns':>10}  target")
    for name, (kind, limit) in targets.items():
        c, p = cxx[name], python[name]
        ok = (p / c <= limit) if kind == "ratio" else (p - c <= limit)
        met &= ok
        target = f"{'ratio' if kind == 'ratio' else 'above'} <= {limit:g}"
        print(f"{name:36} {c:14.0f} {p:14.0f} {p / c:7.3f} {p - c:10.0f}  {target} "
              f"{'met' if ok else 'MISSED'}")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
