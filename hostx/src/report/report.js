"use strict";
// The report's page: it draws what the inspector computed and wrote into #report-data. It
// lays nothing out and runs nothing: every figure, place and packet comes from the data.
(function () {
  const PAGE_BYTES = 4096;
  const WINDOW_START = 0x50000;
  const WINDOW_END = 0x54000;
  const COMMAND_WORD_BYTES = 4;
  // Binding b of the report (host inputs first, then host outputs) is drawn in PALETTE[b % 12].
  const PALETTE = ["#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b", "#e377c2",
    "#17becf", "#bcbd22", "#7f7f7f", "#aec7e8", "#ffbb78", "#98df8a"];
  const COMMAND_COLOUR = "#111111";
  const MISMATCH_COLOUR = "#e0001b";
  const EMPTY_COLOUR = "#e8e8e8";
  const SELECTED_COLOUR = "#0040ff";
  const STAGES = ["input", "output"];
  // Bindings the legend names; pointing names every one.
  const LEGEND_BINDINGS = 48;
  const DIRECTIONS = ["command-read", "to-tile", "to-host"];
  const ROLES = ["complete", "coordinator", "source"];
  const EVENT_KINDS = ["host-to-tile", "tile-to-host", "zero-byte read", "control pair",
    "xreq pair", "command word"];
  const MISMATCH_KINDS = ["a host input byte is wrong on its tile",
    "a host output byte came back wrong", "a request wrote outside every host input slice",
    "a tile-to-host packet wrote outside every host output slice"];

  // Geometry of the two drawings; the canvases carry it in data- attributes as well.
  const MAP = { label: 80, bytesPerPixel: 4, row: 36, inputTop: 4, outputTop: 18, strip: 12 };
  const TILES = { label: 80, width: 1024, row: 36, windowTop: 4, outputTop: 18, strip: 12 };

  const data = JSON.parse(document.getElementById("report-data").textContent);

  // A column as the inspector writes it: differences with run counts, or exact decimal texts.
  function column(encoded) {
    if (encoded === undefined) return null;
    if (Array.isArray(encoded)) {
      const values = Float64Array.from(encoded, Number);
      return { values, length: values.length, text: (i) => encoded[i] };
    }
    const bar = encoded.indexOf("|");
    const period = Number(encoded.slice(0, bar));
    const body = encoded.slice(bar + 1);
    const tokens = body === "" ? [] : body.split(",");
    let length = 0;
    for (const token of tokens) {
      const star = token.indexOf("*");
      length += star < 0 ? 1 : Number(token.slice(star + 1));
    }
    const values = new Float64Array(length);
    let at = 0;
    for (const token of tokens) {
      const star = token.indexOf("*");
      const step = Number(star < 0 ? token : token.slice(0, star));
      const count = star < 0 ? 1 : Number(token.slice(star + 1));
      for (let k = 0; k < count; k++, at++) values[at] = (at >= period ? values[at - period] : 0) + step;
    }
    return { values, length, text: (i) => String(values[i]) };
  }
  function columns(object) {
    const out = {};
    for (const key of Object.keys(object)) out[key] = column(object[key]);
    return out;
  }

  const hex = (n) => "0x" + n.toString(16);
  const plural = (n, one, many) => n + " " + (n === 1 ? one : many);
  function element(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) {
      if (key === "class") node.className = value;
      else if (key.startsWith("data-")) node.setAttribute(key, value);
      else node[key] = value;
    }
    for (const child of children) {
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  // The graph: bindings and their region slices.
  const graph = data.graph;
  const bindings = {
    stage: column(graph.bindings.stage), name: graph.bindings.name, dtype: graph.bindings.dtype,
    first: column(graph.bindings.first_slice), hostOffset: column(graph.bindings.host_offset),
    size: column(graph.bindings.size),
  };
  const bindingCount = bindings.name.length;
  const slices = columns(graph.slices);
  const sliceCount = slices.tile.length;
  const colour = (b) => PALETTE[b % PALETTE.length];
  const bindingLabel = (b) => "host " + STAGES[bindings.stage.values[b]] + " " +
    (bindings.stage.values[b] === 0 ? b : b - inputBindingCount()) + " \u201c" +
    bindings.name[b] + "\u201d";
  function inputBindingCount() {
    let n = 0;
    while (n < bindingCount && bindings.stage.values[n] === 0) n++;
    return n;
  }
  const inputBindings = inputBindingCount();
  const sliceNumber = (s) => s - bindings.first.values[slices.binding.values[s]];

  const layout = data.layout ? {
    transfers: columns(data.layout.transfers), inputTransfers: data.layout.input_transfers,
    pages: columns(data.layout.pages), attach: column(data.layout.attach_order),
    commandPage: data.layout.command_page, commandOffset: Number(data.layout.command_offset),
    startupMark: data.layout.startup_mark, calls: data.layout.calls,
    hostSlices: columns(data.layout.host_slices),
  } : null;
  const transferCount = layout ? layout.transfers.stage.length : 0;
  const transferNumber = (t) => t < layout.inputTransfers ? t : t - layout.inputTransfers;
  const transferLabel = (t) => STAGES[layout.transfers.stage.values[t]] + " transfer " +
    transferNumber(t);

  // Each event's place in the packets or in the other events, whose fields stand apart.
  function eventColumns(encoded) {
    const events = columns(encoded);
    const count = events.kind.length;
    events.ordinal = new Uint32Array(count);
    let packets = 0;
    let others = 0;
    for (let k = 0; k < count; k++) {
      events.ordinal[k] = events.kind.values[k] <= 2 ? packets++ : others++;
    }
    return events;
  }
  const run = data.run && !data.run.error ? {
    programs: columns(data.run.programs), events: eventColumns(data.run.events),
    inputBytes: data.run.input_bytes, outputBytes: data.run.output_bytes,
    packets: data.run.packets, verified: data.run.verified, findings: data.run.findings,
    conflicts: data.run.conflicts, mismatch: data.run.mismatch || null,
  } : null;
  const mismatch = run && run.mismatch ? {
    stage: run.mismatch.stage, hostOffset: Number(run.mismatch.host_offset),
    tile: run.mismatch.tile, tileAddress: Number(run.mismatch.tile_address),
  } : null;

  // Slices of one stage ordered by host offset, with the running largest end, so that those
  // that meet a range are found by a binary search even where long slices overlap others.
  function stageIndex(stage, start, end) {
    const order = [];
    for (let s = 0; s < sliceCount; s++) {
      if (bindings.stage.values[slices.binding.values[s]] === stage && end(s) > start(s)) {
        order.push(s);
      }
    }
    order.sort((a, b) => start(a) - start(b));
    const reach = new Float64Array(order.length);
    let most = -1;
    for (let k = 0; k < order.length; k++) {
      most = Math.max(most, end(order[k]));
      reach[k] = most;
    }
    return {
      // Calls visit(s) for each slice that meets [from, to).
      meet(from, to, visit) {
        let low = 0;
        let high = order.length;
        while (low < high) {
          const mid = (low + high) >> 1;
          if (reach[mid] <= from) low = mid + 1; else high = mid;
        }
        for (let k = low; k < order.length && start(order[k]) < to; k++) {
          if (end(order[k]) > from) visit(order[k]);
        }
      },
    };
  }
  const hostStart = (s) => slices.host_offset.values[s];
  const hostEnd = (s) => slices.host_offset.values[s] + slices.size.values[s];
  const byHost = slices.host_offset
    ? [stageIndex(0, hostStart, hostEnd), stageIndex(1, hostStart, hostEnd)] : null;

  // Transfers ordered by host offset within each stage, for the same search.
  function transferIndex() {
    const t = layout.transfers;
    const lists = [[], []];
    for (let k = 0; k < transferCount; k++) lists[t.stage.values[k]].push(k);
    return lists.map((order) => {
      order.sort((a, b) => t.host_offset.values[a] - t.host_offset.values[b]);
      const reach = new Float64Array(order.length);
      let most = -1;
      for (let k = 0; k < order.length; k++) {
        most = Math.max(most, t.host_offset.values[order[k]] + t.bytes.values[order[k]]);
        reach[k] = most;
      }
      return (from, to) => {
        const found = [];
        let low = 0;
        let high = order.length;
        while (low < high) {
          const mid = (low + high) >> 1;
          if (reach[mid] <= from) low = mid + 1; else high = mid;
        }
        for (let k = low; k < order.length && t.host_offset.values[order[k]] < to; k++) {
          const x = order[k];
          if (t.host_offset.values[x] + Math.max(t.bytes.values[x], 1) > from) found.push(x);
        }
        return found.sort((a, b) => a - b);
      };
    });
  }
  let transfersAt = null;
  function transfersMoving(stage, from, to) {
    if (!layout) return [];
    if (!transfersAt) transfersAt = transferIndex();
    return transfersAt[stage](from, to);
  }
  function transferList(found) {
    if (found.length === 0) return "no transfer";
    const shown = found.slice(0, 8).map(transferLabel).join(", ");
    return shown + (found.length > 8 ? " and " + (found.length - 8) + " more" : "");
  }

  function sliceDetail(s, stage) {
    const b = slices.binding.values[s];
    const lines = [bindingLabel(b) + " (" + bindings.dtype[b] + "), slice " + sliceNumber(s),
      "tile " + slices.tile.text(s) + ", tile address " + hex(slices.tile_address.values[s]) +
      ", file offset " + slices.file_offset.text(s) + ", " + slices.size.text(s) + " bytes"];
    if (slices.host_offset) {
      const from = hostStart(s);
      const to = hostEnd(s);
      lines.push("host offsets " + from + ".." + (to - 1) + ", moved by " +
        transferList(transfersMoving(stage, from, to)));
    }
    return lines.join("\n");
  }

  // A canvas that draws only the rows in view of its scroller: one canvas, however many rows.
  function canvasRows(parent, options) {
    const scroller = element("div", { class: "scroller" });
    const canvas = element("canvas");
    const spacer = element("div");
    scroller.append(canvas, spacer);
    parent.append(scroller);
    const height = Math.min(options.rows * options.row, 360);
    canvas.width = options.width;
    canvas.height = Math.max(height, 1);
    canvas.style.width = options.width + "px";
    canvas.style.height = canvas.height + "px";
    scroller.style.width = (options.width + 18) + "px";
    spacer.style.height = Math.max(options.rows * options.row - height, 0) + "px";
    for (const [key, value] of Object.entries(options.geometry)) canvas.dataset[key] = value;
    const context = canvas.getContext("2d");
    let queued = false;
    function draw() {
      queued = false;
      const top = scroller.scrollTop;
      context.fillStyle = "#ffffff";
      context.fillRect(0, 0, canvas.width, canvas.height);
      const first = Math.floor(top / options.row);
      const last = Math.min(options.rows, Math.ceil((top + canvas.height) / options.row));
      for (let r = first; r < last; r++) options.drawRow(context, r, r * options.row - top);
    }
    function redraw() {
      if (!queued) {
        queued = true;
        requestAnimationFrame(draw);
      }
    }
    scroller.addEventListener("scroll", redraw);
    const at = (event) => {
      const box = canvas.getBoundingClientRect();
      const y = event.clientY - box.top + scroller.scrollTop;
      return { row: Math.floor(y / options.row), x: event.clientX - box.left,
        y: y - Math.floor(y / options.row) * options.row };
    };
    canvas.addEventListener("mousemove", (event) => options.point(at(event)));
    canvas.addEventListener("mouseleave", () => options.point(null));
    return {
      canvas, draw, redraw,
      show(row) {
        const top = row * options.row;
        if (top < scroller.scrollTop || top + options.row > scroller.scrollTop + canvas.height) {
          scroller.scrollTop = Math.max(0, top - options.row);
        }
        redraw();
      },
    };
  }

  // A list that holds elements only for the rows in view.
  function virtualList(parent, head, rowText, onPick) {
    parent.append(element("div", { class: "list-head" }, head));
    const box = element("div", { class: "list" });
    const spacer = element("div");
    box.append(spacer);
    parent.append(box);
    const ROW = 18;
    let items = [];
    let selected = -1;
    function draw() {
      spacer.style.height = (items.length * ROW) + "px";
      for (const old of box.querySelectorAll(".list-row")) old.remove();
      const first = Math.floor(box.scrollTop / ROW);
      const last = Math.min(items.length, first + Math.ceil(box.clientHeight / ROW) + 1);
      for (let k = first; k < last; k++) {
        const row = element("div", { class: "list-row" + (items[k] === selected ? " selected" : ""),
          "data-item": items[k] }, rowText(items[k]));
        row.style.top = (k * ROW) + "px";
        row.addEventListener("click", () => { selected = items[k]; draw(); onPick(items[k]); });
        box.append(row);
      }
    }
    box.addEventListener("scroll", draw);
    return {
      set(list) { items = list; box.scrollTop = 0; draw(); },
      count: () => items.length,
    };
  }

  const pad = (text, width) => String(text).padStart(width);
  const padEnd = (text, width) => String(text).padEnd(width);

  // A number field that scrolls a drawing to the row it names.
  function jumpTo(id, label, limit, go) {
    const field = element("input", { id, size: 7 });
    field.addEventListener("change", () => {
      const n = Number(field.value.trim());
      if (Number.isInteger(n) && n >= 0 && n < limit) go(n);
    });
    return element("div", { class: "filters" }, element("label", {}, label + " ", field));
  }

  // ---- The summary ----
  function figure(rows, name, label, value) {
    rows.append(element("tr", {}, element("th", {}, label),
      element("td", { "data-figure": name }, value)));
  }
  function summary(root) {
    root.append(element("h1", {}, "Host exchange of ", element("span", { class: "mono" },
      data.graph_path)));
    const rows = element("tbody");
    root.append(element("section", { id: "summary" }, element("table", { class: "figures" }, rows)));
    figure(rows, "layout_source", "layout", data.layout_path === undefined
      ? (layout ? "built from the graph" : "refused") : "stored in " + data.layout_path);
    figure(rows, "input_bindings", "host inputs", inputBindings);
    figure(rows, "output_bindings", "host outputs", bindingCount - inputBindings);
    figure(rows, "slices", "region slices", sliceCount);
    if (layout) {
      figure(rows, "pages", "host pages", layout.pages.index.length);
      figure(rows, "command_page", "command word", "offset " + layout.commandOffset + " of page " +
        layout.commandPage);
      figure(rows, "startup_mark", "startup mark", layout.startupMark);
      for (const call of layout.calls) {
        figure(rows, "call", "call \u201c" + call.name + "\u201d",
          "command " + call.command + ", " + plural(call.phases, "phase", "phases"));
      }
      const t = layout.transfers;
      for (let stage = 0; stage < 2; stage++) {
        const counts = [0, 0, 0];
        let all = 0;
        for (let k = 0; k < transferCount; k++) {
          if (t.stage.values[k] === stage) { counts[t.direction.values[k]]++; all++; }
        }
        const parts = DIRECTIONS.map((d, i) => counts[i] ? counts[i] + " " + d : "").filter(Boolean);
        figure(rows, STAGES[stage] + "_transfers", STAGES[stage] + " transfers",
          all + (parts.length ? " (" + parts.join(", ") + ")" : ""));
      }
    }
    if (run) {
      const perStage = [0, 0];
      const e = run.events;
      for (let k = 0; k < e.kind.length; k++) {
        if (e.kind.values[k] <= 2) perStage[run.programs.stage.values[e.program.values[k]]]++;
      }
      figure(rows, "programs", "programs run", run.programs.stage.length + " " +
        (data.split ? "split" : "complete") + ", tensors of seed " + data.seed);
      figure(rows, "input_packets", "input packets", perStage[0]);
      figure(rows, "output_packets", "output packets", perStage[1]);
      figure(rows, "packets", "host packets", run.packets);
      figure(rows, "bytes_in", "bytes in", run.inputBytes);
      figure(rows, "bytes_out", "bytes out", run.outputBytes);
    }
    let kind;
    let lines;
    if (data.refusal) {
      kind = "refused";
      lines = ["the layout is refused: " + data.refusal.message,
        ...data.refusal.notes.map((n) => "note: " + n)];
    } else if (data.run && data.run.error) {
      kind = "stopped";
      lines = ["the run stopped: " + data.run.error, ...data.run.notes.map((n) => "note: " + n)];
    } else if (run && run.verified) {
      kind = "verified";
      lines = ["verified: " + run.inputBytes + " bytes in, " + run.outputBytes + " bytes out, " +
        run.packets + " packets"];
    } else {
      kind = "not-verified";
      lines = run.conflicts.map((c) => "conflict: " + c.text);
      if (run.mismatch) {
        lines.push("first wrong byte (" + MISMATCH_KINDS[run.mismatch.kind] + "):",
          ...run.mismatch.text.split("\n"));
      }
    }
    const verdict = element("div", { id: "verdict", class: "verdict " +
      (kind === "verified" ? "verified" : "failed"), "data-verdict": kind }, lines.join("\n"));
    if (run && !run.verified) verdict.dataset.findings = run.findings;
    root.append(verdict);
  }

  // ---- The page map ----
  let pageMap = null;
  let tileView = null;
  let selection = null;  // { stage, from, to, tile, address, bytes, output }

  function legend(root) {
    const box = element("div", { class: "legend", id: "legend" });
    for (let b = 0; b < Math.min(bindingCount, LEGEND_BINDINGS); b++) {
      box.append(element("span", { class: "item", "data-binding": b },
        element("span", { class: "swatch", "data-colour": colour(b), style: "" }),
        bindingLabel(b)));
      box.lastChild.firstChild.style.background = colour(b);
    }
    if (bindingCount > LEGEND_BINDINGS) box.append(element("span", { class: "note" },
      "and " + (bindingCount - LEGEND_BINDINGS) + " more bindings, in the same colours by number; " +
      "point at one to name it"));
    box.append(element("span", { class: "item" }, element("span", { class: "swatch" }),
      "command word"));
    box.lastChild.firstChild.style.background = COMMAND_COLOUR;
    if (mismatch) {
      box.append(element("span", { class: "item" }, element("span", { class: "swatch" }),
        "first wrong byte"));
      box.lastChild.firstChild.style.background = MISMATCH_COLOUR;
    }
    root.append(box);
  }

  function pageMapSection(root) {
    const section = element("section", { id: "page-map" }, element("h2", {}, "Page map"));
    root.append(section);
    if (!layout || !byHost) {
      section.append(element("p", { class: "note" }, "no layout: nothing to map"));
      return;
    }
    section.append(element("p", { class: "note" }, "each host page is a row of its " +
      PAGE_BYTES + " bytes, " + MAP.bytesPerPixel + " bytes a pixel: host inputs above, " +
      "host outputs below; point at a place to see what lies there"));
    legend(section);
    const pages = layout.pages.index.length;
    const detail = element("div", { class: "detail", id: "map-detail" });
    const stripX = (offset) => MAP.label + (offset % PAGE_BYTES) / MAP.bytesPerPixel;
    function drawRow(context, page, y) {
      context.fillStyle = "#333";
      context.font = "11px monospace";
      context.fillText("page " + page, 4, y + 14);
      const base = page * PAGE_BYTES;
      if (page === layout.commandPage) {
        context.fillText("command", 4, y + 28);
        context.fillStyle = EMPTY_COLOUR;
        context.fillRect(MAP.label, y + MAP.inputTop, PAGE_BYTES / MAP.bytesPerPixel, MAP.strip);
        context.fillStyle = COMMAND_COLOUR;
        context.fillRect(stripX(layout.commandOffset), y + MAP.inputTop,
          Math.max(COMMAND_WORD_BYTES / MAP.bytesPerPixel, 3), MAP.strip);
      } else {
        for (let stage = 0; stage < 2; stage++) {
          const top = y + (stage === 0 ? MAP.inputTop : MAP.outputTop);
          context.fillStyle = EMPTY_COLOUR;
          context.fillRect(MAP.label, top, PAGE_BYTES / MAP.bytesPerPixel, MAP.strip);
          byHost[stage].meet(base, base + PAGE_BYTES, (s) => {
            const from = Math.max(hostStart(s), base) - base;
            const to = Math.min(hostEnd(s), base + PAGE_BYTES) - base;
            context.fillStyle = colour(slices.binding.values[s]);
            context.fillRect(MAP.label + from / MAP.bytesPerPixel, top,
              Math.max((to - from) / MAP.bytesPerPixel, 1), MAP.strip);
          });
        }
      }
      if (selection && selection.to > base && selection.from < base + PAGE_BYTES) {
        const from = Math.max(selection.from, base) - base;
        const to = Math.min(selection.to, base + PAGE_BYTES) - base;
        const top = y + (selection.stage === 0 || page === layout.commandPage
          ? MAP.inputTop : MAP.outputTop);
        frame(context, MAP.label + from / MAP.bytesPerPixel, MAP.label + to / MAP.bytesPerPixel,
          top, MAP.strip);
      }
      if (mismatch && Math.floor(mismatch.hostOffset / PAGE_BYTES) === page) {
        const top = y + (mismatch.stage === 0 ? MAP.inputTop : MAP.outputTop);
        markWrongByte(context, stripX(mismatch.hostOffset), top);
      }
    }
    pageMap = canvasRows(section, {
      rows: pages, row: MAP.row, width: MAP.label + PAGE_BYTES / MAP.bytesPerPixel + 8,
      geometry: { labelWidth: MAP.label, bytesPerPixel: MAP.bytesPerPixel, rowHeight: MAP.row,
        inputTop: MAP.inputTop, outputTop: MAP.outputTop, stripHeight: MAP.strip },
      drawRow,
      point(at) {
        if (!at || at.row >= pages || at.x < MAP.label) { detail.textContent = ""; return; }
        const offset = at.row * PAGE_BYTES + Math.floor((at.x - MAP.label) * MAP.bytesPerPixel);
        if (offset >= (at.row + 1) * PAGE_BYTES) { detail.textContent = ""; return; }
        detail.textContent = mapDetail(at, offset);
      },
    });
    pageMap.canvas.id = "page-map-canvas";
    section.insertBefore(jumpTo("map-page", "go to page", pages, (page) => pageMap.show(page)),
      pageMap.canvas.parentElement);
    section.append(detail);
  }

  function mapDetail(at, offset) {
    const page = at.row;
    const head = "page " + page + " offset " + (offset % PAGE_BYTES) + ", host offset " + offset;
    if (page === layout.commandPage) {
      const word = offset >= page * PAGE_BYTES + layout.commandOffset &&
        offset < page * PAGE_BYTES + layout.commandOffset + COMMAND_WORD_BYTES;
      return head + "\n" + (word ? "the command word, read by " +
        transferList(transfersMoving(0, offset, offset + 1).concat(
          transfersMoving(1, offset, offset + 1)).filter((t) =>
          layout.transfers.direction.values[t] === 0)) : "nothing");
    }
    let stage;
    if (at.y >= MAP.inputTop && at.y < MAP.inputTop + MAP.strip) stage = 0;
    else if (at.y >= MAP.outputTop && at.y < MAP.outputTop + MAP.strip) stage = 1;
    else return head;
    const found = [];
    byHost[stage].meet(offset, offset + 1, (s) => found.push(s));
    const lines = [head + " (" + STAGES[stage] + "s)"];
    if (found.length === 0) lines.push("no " + STAGES[stage] + " slice");
    for (const s of found) lines.push(sliceDetail(s, stage));
    if (mismatch && mismatch.stage === stage && Math.abs(mismatch.hostOffset - offset) <
      MAP.bytesPerPixel * 2) lines.push("first wrong byte at host offset " + mismatch.hostOffset);
    return lines.join("\n");
  }

  // A frame on whole pixels around the wrong byte's pixel, so that its colour stays unmixed.
  function markWrongByte(context, x, top) {
    context.strokeStyle = MISMATCH_COLOUR;
    context.lineWidth = 2;
    context.strokeRect(Math.floor(x) - 3, Math.floor(top) - 3, 7, MAP.strip + 6);
  }
  function frame(context, x0, x1, top, strip) {
    context.strokeStyle = SELECTED_COLOUR;
    context.lineWidth = 2;
    context.strokeRect(Math.floor(x0) - 1, Math.floor(top) - 1,
      Math.max(Math.ceil(x1) - Math.floor(x0), 1) + 2, strip + 2);
  }

  // ---- The tile view ----
  function tileSection(root) {
    const section = element("section", { id: "tile-view" }, element("h2", {}, "Tiles"));
    root.append(section);
    if (!layout) {
      section.append(element("p", { class: "note" }, "no layout: no tile is touched"));
      return;
    }
    section.append(element("p", { class: "note" }, "each tile the layout touches is a row: the " +
      "host exchange window " + hex(WINDOW_START) + " to " + hex(WINDOW_END) + " above, " +
      (WINDOW_END - WINDOW_START) / TILES.width + " bytes a pixel, with the host input slices " +
      "placed in it; below, the range of the tile's host output slices"));
    const t = layout.transfers;
    const tileSet = new Set();
    for (let k = 0; k < transferCount; k++) tileSet.add(t.tile.values[k]);
    const tiles = Array.from(tileSet).sort((a, b) => a - b);
    const rowOf = new Map(tiles.map((tile, r) => [tile, r]));
    // Each touched tile's slices per stage, and the span of its output slices.
    const perTile = tiles.map(() => ({ inputs: [], outputs: [], low: Infinity, high: -Infinity }));
    for (let s = 0; s < sliceCount; s++) {
      const r = rowOf.get(slices.tile.values[s]);
      if (r === undefined || slices.size.values[s] === 0) continue;
      const entry = perTile[r];
      if (bindings.stage.values[slices.binding.values[s]] === 0) entry.inputs.push(s);
      else {
        entry.outputs.push(s);
        entry.low = Math.min(entry.low, slices.tile_address.values[s]);
        entry.high = Math.max(entry.high, slices.tile_address.values[s] + slices.size.values[s]);
      }
    }
    const windowX = (address) => TILES.label +
      (address - WINDOW_START) * TILES.width / (WINDOW_END - WINDOW_START);
    const outputX = (entry, address) => TILES.label +
      (address - entry.low) * TILES.width / Math.max(entry.high - entry.low, 1);
    const detail = element("div", { class: "detail", id: "tile-detail" });
    function drawRow(context, r, y) {
      const tile = tiles[r];
      const entry = perTile[r];
      context.fillStyle = "#333";
      context.font = "11px monospace";
      context.fillText("tile " + tile, 4, y + 14);
      context.fillStyle = EMPTY_COLOUR;
      context.fillRect(TILES.label, y + TILES.windowTop, TILES.width, TILES.strip);
      for (const s of entry.inputs) {
        const from = Math.max(slices.tile_address.values[s], WINDOW_START);
        const to = Math.min(slices.tile_address.values[s] + slices.size.values[s], WINDOW_END);
        if (to <= from) continue;
        context.fillStyle = colour(slices.binding.values[s]);
        context.fillRect(windowX(from), y + TILES.windowTop, Math.max(windowX(to) - windowX(from), 1),
          TILES.strip);
      }
      if (tile === 0 && layout.transfers.direction.values.some((d) => d === 0)) {
        context.fillStyle = COMMAND_COLOUR;
        context.fillRect(windowX(WINDOW_START), y + TILES.windowTop - 3, 3, 3);
      }
      if (entry.outputs.length) {
        context.fillStyle = "#333";
        context.fillText(hex(entry.low), 4, y + 28);
        context.fillStyle = EMPTY_COLOUR;
        context.fillRect(TILES.label, y + TILES.outputTop, TILES.width, TILES.strip);
        for (const s of entry.outputs) {
          const x = outputX(entry, slices.tile_address.values[s]);
          context.fillStyle = colour(slices.binding.values[s]);
          context.fillRect(x, y + TILES.outputTop, Math.max(outputX(entry,
            slices.tile_address.values[s] + slices.size.values[s]) - x, 1), TILES.strip);
        }
      }
      if (selection && selection.tile === tile) {
        const from = selection.address;
        const to = selection.address + Math.max(selection.bytes, 1);
        let x0;
        let x1;
        let top;
        if (selection.output && entry.outputs.length) {
          x0 = outputX(entry, from); x1 = outputX(entry, to); top = TILES.outputTop;
        } else if (!selection.output) {
          x0 = windowX(from); x1 = windowX(to); top = TILES.windowTop;
        }
        if (top !== undefined) frame(context, x0, x1, y + top, TILES.strip);
      }
      if (mismatch && mismatch.tile === tile) {
        if (mismatch.stage === 0) markWrongByte(context, windowX(mismatch.tileAddress), y + TILES.windowTop);
        else if (entry.outputs.length) {
          markWrongByte(context, outputX(entry, mismatch.tileAddress), y + TILES.outputTop);
        }
      }
    }
    tileView = canvasRows(section, {
      rows: tiles.length, row: TILES.row, width: TILES.label + TILES.width + 8,
      geometry: { labelWidth: TILES.label, windowStart: WINDOW_START, windowEnd: WINDOW_END,
        stripWidth: TILES.width, rowHeight: TILES.row, windowTop: TILES.windowTop,
        outputTop: TILES.outputTop, stripHeight: TILES.strip },
      drawRow,
      point(at) {
        if (!at || at.row >= tiles.length || at.x < TILES.label) { detail.textContent = ""; return; }
        const entry = perTile[at.row];
        const lines = ["tile " + tiles[at.row]];
        let found = [];
        let address;
        if (at.y >= TILES.windowTop && at.y < TILES.windowTop + TILES.strip) {
          address = WINDOW_START + Math.floor((at.x - TILES.label) *
            (WINDOW_END - WINDOW_START) / TILES.width);
          found = entry.inputs;
          lines[0] += ", host exchange window";
        } else if (at.y >= TILES.outputTop && at.y < TILES.outputTop + TILES.strip &&
          entry.outputs.length) {
          address = entry.low + Math.floor((at.x - TILES.label) *
            Math.max(entry.high - entry.low, 1) / TILES.width);
          found = entry.outputs;
          lines[0] += ", host output slices";
        }
        if (address === undefined) { detail.textContent = lines[0]; return; }
        lines[0] += ", tile address " + hex(address);
        for (const s of found) {
          const a = slices.tile_address.values[s];
          if (address >= a && address < a + slices.size.values[s]) {
            lines.push(sliceDetail(s, bindings.stage.values[slices.binding.values[s]]));
          }
        }
        if (lines.length === 1) lines.push("no slice");
        detail.textContent = lines.join("\n");
      },
    });
    tileView.canvas.id = "tile-canvas";
    tileView.rowOf = rowOf;
    section.insertBefore(jumpTo("tile-row", "go to tile", Infinity, (tile) => {
      if (rowOf.has(tile)) tileView.show(rowOf.get(tile));
    }), tileView.canvas.parentElement);
    section.append(detail);
  }

  function select(next) {
    selection = next;
    if (pageMap && next.from !== undefined) pageMap.show(Math.floor(next.from / PAGE_BYTES));
    if (tileView && tileView.rowOf.has(next.tile)) tileView.show(tileView.rowOf.get(next.tile));
    if (pageMap) pageMap.redraw();
    if (tileView) tileView.redraw();
  }

  // ---- The transfers ----
  function bindingAt(stage, offset) {
    if (!byHost) return -1;
    let found = -1;
    byHost[stage].meet(offset, offset + 1, (s) => { if (found < 0) found = slices.binding.values[s]; });
    return found;
  }
  function transferSection(root) {
    const section = element("section", { id: "transfers" }, element("h2", {}, "Transfers"));
    root.append(section);
    if (!layout) {
      section.append(element("p", { class: "note" }, "no layout: no transfers"));
      return;
    }
    const t = layout.transfers;
    const stage = element("select", { id: "filter-stage" }, element("option", { value: "" }, "all"),
      element("option", { value: "0" }, "input"), element("option", { value: "1" }, "output"));
    const tile = element("input", { id: "filter-tile", size: 6, placeholder: "any" });
    const binding = element("input", { id: "filter-binding", size: 16, placeholder: "any" });
    const shown = element("span", { class: "note", id: "transfer-count" });
    section.append(element("div", { class: "filters" },
      element("label", {}, "stage ", stage), element("label", {}, "tile ", tile),
      element("label", {}, "binding ", binding), shown));
    const list = virtualList(section,
      "stage    #  direction      tile  tile address  host offset   bytes  binding",
      (k) => {
        const s = t.stage.values[k];
        const b = t.direction.values[k] === 0 ? -1 : bindingAt(s, t.host_offset.values[k]);
        return padEnd(STAGES[s], 6) + pad(transferNumber(k), 5) + "  " +
          padEnd(DIRECTIONS[t.direction.values[k]], 13) + pad(t.tile.values[k], 5) +
          pad(hex(t.tile_address.values[k]), 14) + pad(t.host_offset.values[k], 13) +
          pad(t.bytes.values[k], 8) + "  " + (b < 0 ? (t.direction.values[k] === 0
          ? "command word" : "") : bindings.name[b]);
      },
      (k) => select({ stage: t.stage.values[k], from: t.host_offset.values[k],
        to: t.host_offset.values[k] + Math.max(t.bytes.values[k], 1), tile: t.tile.values[k],
        address: t.tile_address.values[k], bytes: t.bytes.values[k],
        output: t.direction.values[k] === 2 }));
    function apply() {
      const wantStage = stage.value === "" ? -1 : Number(stage.value);
      const wantTile = tile.value.trim() === "" ? -1 : Number(tile.value.trim());
      const name = binding.value;
      const items = [];
      for (let k = 0; k < transferCount; k++) {
        if (wantStage >= 0 && t.stage.values[k] !== wantStage) continue;
        if (wantTile >= 0 && t.tile.values[k] !== wantTile) continue;
        if (name !== "") {
          const b = bindingAt(t.stage.values[k], t.host_offset.values[k]);
          if (b < 0 || bindings.name[b] !== name) continue;
        }
        items.push(k);
      }
      list.set(items);
      shown.textContent = plural(items.length, "transfer", "transfers") + " of " + transferCount;
    }
    for (const input of [stage, tile, binding]) input.addEventListener("input", apply);
    apply();
  }

  // ---- The packets per tile ----
  function packetSection(root) {
    if (!run) return;
    const section = element("section", { id: "packets" },
      element("h2", {}, "Packets per tile, in the order the model ran them"));
    root.append(section);
    const e = run.events;
    const p = run.programs;
    const perTile = new Map();
    for (let k = 0; k < e.kind.length; k++) {
      const tile = p.tile.values[e.program.values[k]];
      if (!perTile.has(tile)) perTile.set(tile, []);
      perTile.get(tile).push(k);
    }
    const tiles = Array.from(perTile.keys()).sort((a, b) => a - b);
    const choose = element("select", { id: "packet-tile" },
      ...tiles.map((tile) => element("option", { value: String(tile) },
        "tile " + tile + " (" + plural(perTile.get(tile).length, "event", "events") + ")")));
    section.append(element("div", { class: "filters" }, element("label", {}, "tile ", choose)));
    const list = virtualList(section,
      "      #  event           stage  transfer  role         instruction  host offset  bytes  tile address / value",
      (k) => {
        const program = e.program.values[k];
        const kind = e.kind.values[k];
        const n = e.ordinal[k];
        const last = kind <= 2 ? (kind === 0 ? hex(e.packet_tile_address.values[n]) : "")
          : kind === 5 ? hex(e.value.values[n]) + " from " + hex(e.address.values[n])
            : e.value.values[n] + ", 0";
        return pad(k, 7) + "  " + padEnd(EVENT_KINDS[kind], 15) +
          padEnd(STAGES[p.stage.values[program]], 7) + pad(p.transfer.values[program], 8) + "  " +
          padEnd(ROLES[p.role.values[program]], 12) + pad(e.instruction.values[k], 11) +
          (kind <= 2 ? pad(e.packet_host_offset.values[n], 13) + pad(e.packet_bytes.values[n], 7)
            : pad("", 20)) + "  " + last;
      },
      (k) => {
        const program = e.program.values[k];
        const kind = e.kind.values[k];
        const n = e.ordinal[k];
        if (kind > 2) return;
        select({ stage: p.stage.values[program], from: e.packet_host_offset.values[n],
          to: e.packet_host_offset.values[n] + Math.max(e.packet_bytes.values[n], 1),
          tile: p.tile.values[program], address: e.packet_tile_address.values[n],
          bytes: e.packet_bytes.values[n], output: kind !== 0 });
      });
    choose.addEventListener("input", () => list.set(perTile.get(Number(choose.value)) || []));
    const first = mismatch && perTile.has(mismatch.tile) ? mismatch.tile : tiles[0];
    if (first !== undefined) {
      choose.value = String(first);
      list.set(perTile.get(first));
    }
  }

  const root = element("main");
  document.body.append(root);
  summary(root);
  pageMapSection(root);
  tileSection(root);
  if (pageMap) pageMap.draw();
  if (tileView) tileView.draw();
  if (mismatch && pageMap) pageMap.show(Math.floor(mismatch.hostOffset / PAGE_BYTES));
  transferSection(root);
  packetSection(root);
  // When the first view stands drawn, in milliseconds since the page began to load.
  document.documentElement.dataset.firstView = String(Math.round(performance.now()));
})();
