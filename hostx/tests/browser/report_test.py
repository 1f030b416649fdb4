"""Opens korvo-hostx reports in headless chromium and checks what they show against the text
commands: the summary's figures against `layout` and `run`, the page map's pixels at known
slices and at the command word against `layout --map`, pointing at a slice, the transfers'
filter against the `layout` table, the link from a transfer to the page map, and the mark of
the first wrong byte where `run` reports it.

    report_test.py --hostx KORVO_HOSTX --work DIR CASE [ARG...]

CASE names one of CASES below; a case fails with a line on standard error and exit status 1.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import time

try:
    import websocket  # noqa: F401  (the DevTools protocol's transport, for headless.py)
except ImportError:
    print("korvo-hostx report tests need python3-websocket: apt-get install python3-websocket",
          file=sys.stderr)
    sys.exit(1)
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless import Browser, BrowserError  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
GRAPHS = os.path.join(HERE, "..", "graphs")
GOLDEN = os.path.join(HERE, "..", "golden")
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "graph.json")

# How each binding of the example graph is drawn; a change of colour must fail here.
EXAMPLE_COLOURS = {"tokens": (0x1f, 0x77, 0xb4), "weights": (0xff, 0x7f, 0x0e),
                   "logits": (0x2c, 0xa0, 0x2c)}
COMMAND_COLOUR = (0x11, 0x11, 0x11)
MISMATCH_COLOUR = (0xe0, 0x00, 0x1b)
SELECTED_COLOUR = (0x00, 0x40, 0xff)
# A generous bound on the first view that catches work that grows faster than the slices;
# this machine draws the million-slice report's first view well within 3 s.
FIRST_VIEW_BUDGET_MS = 15000

CASES = {
    "example": {"graph": EXAMPLE},
    # The graphs of the self-check's two scenarios: remote endpoints, and one binding of a page.
    "endpoint": {"graph": os.path.join(GRAPHS, "endpoint.json"), "seed": "7"},
    "large_binding": {"graph": os.path.join(GRAPHS, "large_binding.json"), "split": True},
    "refused": {"graph": os.path.join(GRAPHS, "weights_past_window.json")},
    # Refused too, with a file offset that a script number cannot hold: it goes as text.
    "far_offsets": {"graph": os.path.join(GRAPHS, "far_offsets.json")},
    "stored_mismatch": {"graph": os.path.join(GRAPHS, "moved_weights.json"),
                        "layout": os.path.join(GOLDEN, "layout.json")},
    # A stored layout with which no program can close a stream: the run stops, with notes.
    "stopped_run": {"graph": os.path.join(GRAPHS, "moved_weights.json"),
                    "layout": os.path.join(GRAPHS, "stored_output_on_tile_3000.json"), "stops": True},
    # Names that would break out of the page's markup or script were they not escaped.
    "markup_names": {"graph": os.path.join(GRAPHS, "markup_names.json")},
    "million_slices": {"generate": 1000000},
}


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def hostx(binary, *args):
    done = subprocess.run([binary, *args], capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def million_slice_graph(path, count):
    """One host input of `count` 32-byte slices in bindings of 1000, 500 a tile from tile 1."""
    with open(path, "w") as file:
        file.write('{"phases": 1, "host_inputs": [')
        for b in range(count // 1000):
            slices = ",".join(
                '{"tile":%d,"tile_address":%d,"file_offset":%d,"size":32}'
                % (1 + (i // 500) % 2000, 0x50000 + (i % 500) * 32, (i - b * 1000) * 32)
                for i in range(b * 1000, b * 1000 + 1000))
            file.write('%s{"name":"in%d","slices":[%s]}' % ("," if b else "", b, slices))
        file.write("]}")


def legend_ranges(map_text):
    """The first and the last host offset of each binding in the legend of `layout --map`, per
    stage, in binding order."""
    starts = {"inputs": [], "outputs": []}
    stage = None
    for line in map_text.split("\n"):
        if line in ("inputs", "outputs"):
            stage = line
            continue
        found = re.search(r" host offsets (\d+)\.\.(\d+), \d+ bytes in \d+ slices?$", line)
        if stage and found:
            starts[stage].append((int(found.group(1)), int(found.group(2))))
    return starts


def transfer_rows(table_text):
    rows = []
    for line in table_text.splitlines():
        found = re.match(r"^(input|output)\s+(\d+)\s+(\S+)\s+(\d+)\s+(0x[0-9a-f]+)\s+(\d+)\s+(\d+)$",
                         line)
        if found:
            rows.append({"stage": found.group(1), "number": int(found.group(2)),
                         "direction": found.group(3),
                         "tile": int(found.group(4)), "host_offset": int(found.group(6)),
                         "bytes": int(found.group(7))})
    return rows


DIRECTIONS = {"CommandRead": "command-read", "ToTile": "to-tile", "ToHost": "to-host"}


def stored_rows(stored):
    """The transfers of a layout in the form `layout --json` writes, as transfer_rows gives them."""
    return [{"stage": stage, "number": n, "direction": DIRECTIONS[t["direction"]],
             "tile": t["physical_tile"], "host_offset": t["host_offset"], "bytes": t["bytes"]}
            for stage, key in (("input", "inputs"), ("output", "outputs"))
            for n, t in enumerate(stored[key])]


class Report:
    """A report open in the browser, with the geometry its canvases state."""

    def __init__(self, browser):
        self.browser = browser

    def figures(self):
        return self.browser.evaluate(
            "Object.fromEntries([...document.querySelectorAll('[data-figure]')]"
            ".map(e => [e.dataset.figure, e.textContent]))")

    def geometry(self, canvas):
        return self.browser.evaluate(
            "(() => { const c = document.getElementById('%s'); return Object.assign({}, c.dataset,"
            " {present: true}); })()" % canvas)

    def show_row(self, canvas, row, row_height):
        """Scrolls the drawing so that `row` is in view; the canvas's place on the screen."""
        box = self.browser.evaluate(
            "(() => { const c = document.getElementById('%s'); c.scrollIntoView({block: 'start'});"
            " c.parentElement.scrollTop = %d; const r = c.getBoundingClientRect();"
            " return [r.left, r.top, c.parentElement.scrollTop]; })()" % (canvas, row * row_height))
        self.browser.settle()
        box = self.browser.evaluate(
            "(() => { const c = document.getElementById('%s'); const r = c.getBoundingClientRect();"
            " return [r.left, r.top, c.parentElement.scrollTop]; })()" % canvas)
        return box[0], box[1] + row * row_height - box[2]

    def map_point(self, host_offset, stage):
        g = {k: float(v) for k, v in self.geometry("page-map-canvas").items() if k != "present"}
        page = host_offset // 4096
        left, top = self.show_row("page-map-canvas", page, g["rowHeight"])
        x = left + g["labelWidth"] + (host_offset % 4096) / g["bytesPerPixel"] + 1
        y = top + (g["inputTop"] if stage == "inputs" else g["outputTop"]) + g["stripHeight"] / 2
        return x, y

    def tile_point(self, row, address, strip):
        g = {k: float(v) for k, v in self.geometry("tile-canvas").items() if k != "present"}
        left, top = self.show_row("tile-canvas", row, g["rowHeight"])
        x = left + g["labelWidth"] + (address - g["windowStart"]) * g["stripWidth"] / (
            g["windowEnd"] - g["windowStart"]) + 1
        return x, top + g[strip] + g["stripHeight"] / 2

    def pixel(self, x, y):
        return self.browser.pixels(int(x), int(y), 1, 1)[0][0]

    def near(self, x, y, colour, reach=6):
        rows = self.browser.pixels(int(x) - reach, int(y) - reach * 2, reach * 2, reach * 4)
        return any(pixel == colour for row in rows for pixel in row)


def run_case(name, binary, work, browser):
    case = CASES[name]
    graph = case.get("graph")
    if "generate" in case:
        graph = os.path.join(work, name + ".json")
        million_slice_graph(graph, case["generate"])
    options = []
    if "layout" in case:
        options += ["--layout", case["layout"]]
    if "seed" in case:
        options += ["--seed", case["seed"]]
    if case.get("split"):
        options += ["--split"]
    report_path = os.path.join(work, name + ".html")
    status, out, err = hostx(binary, "report", graph, *options, "-o", report_path)
    check(status == 0, "report exited with %d: %s" % (status, err))
    run_status, run_out, run_err = hostx(binary, "run", graph, *options)
    big = "generate" in case
    if big:
        layout_status, layout_out, layout_err = hostx(binary, "layout", "--json", graph)
        check(layout_status == 0, "layout --json failed: " + layout_err)
        limit = 2 * len(layout_out.encode())
        size = os.path.getsize(report_path)
        check(size <= limit, "the report has %d bytes, past twice layout --json (%d)" % (size, limit))
        print("report %d bytes, layout --json %d bytes" % (size, limit // 2))
        layout_out = ""
        starts = {"inputs": [(64, 64 + 32000 - 1), (64 + 32000, 64 + 64000 - 1)], "outputs": []}
        names = {"inputs": ["in0", "in1"], "outputs": []}
    else:
        layout_status, layout_out, layout_err = hostx(binary, "layout", graph)
        starts = legend_ranges(hostx(binary, "layout", "--map", graph)[1])
        with open(graph) as file:
            described = json.load(file)
        names = {stage: [b["name"] for b in described.get("host_" + stage, [])]
                 for stage in ("inputs", "outputs")}

    started = time.monotonic()
    browser.open(report_path)
    check(not browser.errors, "; ".join(browser.errors))
    first_view = browser.evaluate("Number(document.documentElement.dataset.firstView)")
    print("%s: first view drawn %s ms after the page began to load, opened in %.1f s"
          % (name, first_view, time.monotonic() - started))
    check(first_view and first_view < FIRST_VIEW_BUDGET_MS,
          "the first view was drawn after %s ms" % first_view)
    report = Report(browser)
    figures = report.figures()
    verdict = browser.evaluate(
        "(() => { const v = document.getElementById('verdict');"
        " return {kind: v.dataset.verdict, text: v.textContent, findings: v.dataset.findings}; })()")

    if "layout" not in case and not big:
        if layout_status != 0:
            # A refused graph: the report says what layout says, note by note.
            lines = [re.sub(r"^korvo-hostx: (layout: |note: )", "", l) for l in layout_err.splitlines()]
            check(verdict["kind"] == "refused", "verdict %s for a refused layout" % verdict["kind"])
            expected = ["the layout is refused: " + lines[0]] + ["note: " + l for l in lines[1:]]
            check(verdict["text"].split("\n") == expected,
                  "the refusal reads %r, layout says %r" % (verdict["text"], expected))
            check(browser.evaluate("!document.getElementById('page-map-canvas')"),
                  "a refused layout has a page map")
            check(not browser.errors, "; ".join(browser.errors))
            return
        head = re.match(r"(\d+) host pages, command word at offset (\d+) of page (\d+), startup "
                        r"mark (\d+)\ncall \"(.*)\": command (\d+), (\d+) phases", layout_out)
        check(head, "no summary in layout's output")
        pages, offset, page, mark, call, command, phases = head.groups()
        check(figures["pages"] == pages, "%s pages, layout says %s" % (figures["pages"], pages))
        check(figures["command_page"] == "offset %s of page %s" % (offset, page),
              "command word at %s" % figures["command_page"])
        check(figures["startup_mark"] == mark, "startup mark %s" % figures["startup_mark"])
        check(figures["call"] == "command %s, %s phase%s" % (command, phases, "" if phases == "1" else "s"),
              "call %s" % figures["call"])
        rows = transfer_rows(layout_out)
        for stage in ("input", "output"):
            count = sum(1 for r in rows if r["stage"] == stage)
            check(figures[stage + "_transfers"].split(" ")[0] == str(count),
                  "%s transfers %s, layout lists %d" % (stage, figures[stage + "_transfers"], count))
    elif "layout" in case:
        with open(case["layout"]) as file:
            stored = json.load(file)
        check(figures["pages"] == str(len(stored["protocol"]["pages"])),
              "%s pages, the stored layout has %d" % (figures["pages"], len(stored["protocol"]["pages"])))

    # The transfers the report shows: the stored layout's, or those `layout` lists.
    if "layout" in case:
        layout_rows = stored_rows(stored)
    else:
        layout_rows = transfer_rows(layout_out) if layout_out else []

    run_lines = run_err.split("\n")[:-1]
    if case.get("stops"):
        # The run stopped before it could check the bytes: the report says what run says.
        expected = ["the run stopped: " + re.sub(r"^korvo-hostx: run: ", "", run_lines[0])] + [
            "note: " + re.sub(r"^korvo-hostx: note: ", "", l) for l in run_lines[1:]]
        check(run_status == 1, "run exited with %d" % run_status)
        check(verdict["kind"] == "stopped", "verdict %s for a run that stopped" % verdict["kind"])
        check(verdict["text"].split("\n") == expected,
              "the report says %r, run says %r" % (verdict["text"], expected))
    elif run_status == 0:
        ran = re.match(r"ran (\d+) (complete|split) programs for (\d+) input and (\d+) output "
                       r"transfers, no conflicts\nverified: (\d+) bytes in, (\d+) bytes out, (\d+) "
                       r"packets\n$", run_out)
        check(ran, "no summary in run's output: " + run_out)
        programs, form, inputs, outputs, bytes_in, bytes_out, packets = ran.groups()
        check(verdict["kind"] == "verified", "verdict %s for a verified run" % verdict["kind"])
        check(figures["programs"].startswith(programs + " " + form),
              "programs %s, run says %s %s" % (figures["programs"], programs, form))
        check(figures["input_transfers"].split(" ")[0] == inputs, "input transfers differ from run")
        check(figures["output_transfers"].split(" ")[0] == outputs, "output transfers differ from run")
        check(figures["bytes_in"] == bytes_in and figures["bytes_out"] == bytes_out,
              "bytes %s in, %s out; run says %s, %s" % (figures["bytes_in"], figures["bytes_out"],
                                                       bytes_in, bytes_out))
        check(figures["packets"] == packets, "%s packets, run says %s" % (figures["packets"], packets))
        check(int(figures["input_packets"]) + int(figures["output_packets"]) == int(packets),
              "the packets of the two stages do not add up to run's")
    else:
        said = re.match(r"^korvo-hostx: run: (.*)\n$", run_err)
        check(said, "run's error line: " + run_err)
        check(verdict["kind"] == "not-verified", "verdict %s for a run that failed" % verdict["kind"])
        check(verdict["findings"] == said.group(1),
              "the report finds %r, run says %r" % (verdict["findings"], said.group(1)))
        wrong = re.search(r"host page (\d+) offset (\d+) .*?, tile (\d+) address (0x[0-9a-f]+)",
                          said.group(1))
        check(wrong, "run names no wrong byte")
        host_offset = int(wrong.group(1)) * 4096 + int(wrong.group(2))
        for stage in ("inputs", "outputs"):
            x, y = report.map_point(host_offset, stage)
            if report.near(x, y, MISMATCH_COLOUR):
                break
        else:
            raise Failed("no mark of the wrong byte at host offset %d on the page map" % host_offset)
        tiles = sorted({r["tile"] for r in layout_rows})
        row = tiles.index(int(wrong.group(3)))
        x, y = report.tile_point(row, int(wrong.group(4), 16), "windowTop")
        check(report.near(x, y, MISMATCH_COLOUR),
              "no mark of the wrong byte on tile %s at %s" % (wrong.group(3), wrong.group(4)))

    # Each binding's first byte in its colour on the page map, as the legend shows it.
    legend = browser.evaluate(
        "Object.fromEntries([...document.querySelectorAll('#legend [data-binding]')].map(e => {"
        " const m = e.textContent.match(/^host (input|output) (\\d+) \\u201c([^]*)\\u201d$/);"
        " return [m[1] + 's ' + m[2], [m[3], e.querySelector('.swatch').dataset.colour]]; }))")
    pointed = False
    for stage in ("inputs", "outputs"):
        for index, (start, _) in list(enumerate(starts[stage]))[:3]:
            binding = names[stage][index]
            shown, swatch = legend["%s %d" % (stage, index)]
            check(shown == binding, "the legend names %s %d %r, the graph %r" % (stage, index, shown, binding))
            want = tuple(int(swatch[i:i + 2], 16) for i in (1, 3, 5))
            if name == "example":
                check(want == EXAMPLE_COLOURS[binding], "%s is drawn in %s" % (binding, swatch))
            x, y = report.map_point(start, stage)
            got = report.pixel(x, y)
            check(got == want, "host offset %d of the %s is %s, %s is %s" % (
                start, stage, got, binding, want))
            # The binding starts there: the pixel before shows another, or nothing.
            before = report.pixel(x - 2, y)
            check(before != want, "the %s %s is drawn before host offset %d" % (stage, binding, start))
            if not pointed:
                browser.move_mouse(x, y)
                browser.settle()
                detail = browser.evaluate("document.getElementById('map-detail').textContent")
                check("\u201c%s\u201d" % binding in detail and "host offsets %d.." % start in detail,
                      "pointing at %s shows %r" % (binding, detail))
                moving = [r for r in layout_rows
                          if r["stage"] + "s" == stage and r["host_offset"] == start]
                for r in moving:
                    check("%s transfer %d" % (r["stage"], r["number"]) in detail,
                          "pointing at %s shows %r, not %s transfer %d that moves it"
                          % (binding, detail, r["stage"], r["number"]))
                pointed = True
    check(pointed, "no binding to point at")

    if not big:
        command_page = int(figures["pages"]) - 1
        offset = int(figures["command_page"].split(" ")[1])
        x, y = report.map_point(command_page * 4096 + offset, "inputs")
        check(report.pixel(x, y) == COMMAND_COLOUR, "no command word at page %d" % command_page)

    # The transfers of one tile, as the layout table lists them, and the link from the first.
    rows = layout_rows
    if rows:
        tile = next(r["tile"] for r in rows if r["direction"] != "command-read")
        browser.evaluate("(() => { const t = document.getElementById('filter-tile'); t.value = '%d';"
                         " t.dispatchEvent(new Event('input')); })()" % tile)
        shown = browser.evaluate("document.getElementById('transfer-count').textContent")
        count = sum(1 for r in rows if r["tile"] == tile)
        check(shown.startswith("%d transfer" % count), "tile %d shows %r, layout lists %d"
              % (tile, shown, count))
        first = next(r for r in rows if r["tile"] == tile)
        browser.evaluate("document.querySelector('#transfers .list-row').click()")
        browser.settle()
        x, y = report.map_point(first["host_offset"], "inputs" if first["stage"] == "input" else "outputs")
        check(report.near(x - 1, y, SELECTED_COLOUR, reach=4),
              "the picked transfer is not marked on the page map at host offset %d" % first["host_offset"])

        # The stage filter alone, then the binding filter alone.
        def shown_with(stage, tile, binding):
            return browser.evaluate(
                "(() => { const f = (id, v) => { const e = document.getElementById(id);"
                " e.value = v; e.dispatchEvent(new Event('input')); };"
                " f('filter-stage', %s); f('filter-tile', %s); f('filter-binding', %s);"
                " return document.getElementById('transfer-count').textContent; })()"
                % (json.dumps(stage), json.dumps(tile), json.dumps(binding)))
        shown = shown_with("1", "", "")
        count = sum(1 for r in rows if r["stage"] == "output")
        check(shown.startswith("%d transfer" % count), "the output stage shows %r, layout lists %d"
              % (shown, count))
        if "layout" not in case and starts["inputs"]:
            # Every binding of that name, in either stage.
            wanted = names["inputs"][0]
            count = sum(1 for stage in ("inputs", "outputs")
                        for index, (first, last) in enumerate(starts[stage])
                        if names[stage][index] == wanted
                        for r in rows if r["stage"] + "s" == stage and r["direction"] != "command-read"
                        and first <= r["host_offset"] <= last)
            shown = shown_with("", "", wanted)
            check(shown.startswith("%d transfer" % count), "binding %r shows %r, layout lists %d"
                  % (names["inputs"][0], shown, count))

    # The packets of each tile are the records of `run --trace`, tile by tile.
    if not big and not case.get("stops"):
        trace_path = os.path.join(work, name + ".trace.json")
        hostx(binary, "run", graph, *options, "--trace", trace_path)
        with open(trace_path) as file:
            events = json.load(file)["traceEvents"]
        traced = {}
        for event in events:
            if event["ph"] != "M":
                traced[event["tid"]] = traced.get(event["tid"], 0) + 1
        listed = browser.evaluate("[...document.querySelectorAll('#packet-tile option')]"
                                  ".map(o => o.textContent)")
        shown = {}
        for text in listed:
            found = re.match(r"^tile (\d+) \((\d+) events?\)$", text)
            check(found, "packet list entry %r" % text)
            shown[int(found.group(1))] = int(found.group(2))
        check(shown == traced, "packets per tile %r, the trace has %r" % (shown, traced))

    if name == "markup_names":
        check(browser.evaluate("window.injected === undefined && !document.querySelector('img,iframe')"),
              "a name's markup ran in the report")

    check(not browser.errors, "; ".join(browser.errors))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hostx", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot")
    parser.add_argument("case", choices=sorted(CASES))
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)
    try:
        with Browser() as browser:
            run_case(arguments.case, arguments.hostx, arguments.work, browser)
            if arguments.screenshot:
                browser.evaluate("window.scrollTo(0, 0)")
                browser.screenshot(arguments.screenshot)
    except (Failed, BrowserError) as failure:
        print("%s: %s" % (arguments.case, failure), file=sys.stderr)
        return 1
    print("%s: passed" % arguments.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
