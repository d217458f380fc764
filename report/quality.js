// The report page's water-quality section: a colour map of the network for
// the chosen constituent at the time the slider picks, the constituent's
// series at the stations, and its profile along the shortest way by the
// channels (by length) from a sea boundary to a chosen junction, at that
// time with the range over the run. The map is SVG, one shape per
// junction and channel; a large network's is a canvas drawn as the
// schematic is (report/schematic_canvas.js: its places, zoom, pan and
// tooltips). Its data are in the page (report/quality_section.cpp); it runs
// after the page's own script.
(function () {
  "use strict";

  const PALETTE = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                   "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"];
  const SVG = "http://www.w3.org/2000/svg";

  // The f32v form (report/encode.h), decoded by the page's own script
  // (page.js, which comes first).
  const decodeF32v = window.rivnetDecodeF32v;

  // A viridis-like ramp of t in [0, 1].
  const RAMP = [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]];
  function colour(t) {
    if (!Number.isFinite(t)) return "#bbbbbb";
    const u = Math.min(1, Math.max(0, t)) * (RAMP.length - 1);
    const i = Math.min(RAMP.length - 2, Math.floor(u)), f = u - i;
    const c = RAMP[i].map((v, k) => Math.round(v + (RAMP[i + 1][k] - v) * f));
    return `rgb(${c[0]},${c[1]},${c[2]})`;
  }

  function clock(seconds) {
    const m = Math.round(seconds / 60);
    const day = Math.floor(m / 1440) + 1, h = Math.floor((m % 1440) / 60), mm = m % 60;
    return `day ${day} ${String(h).padStart(2, "0")}:${String(mm).padStart(2, "0")}`;
  }

  function plotWidth(el) {
    return Math.max(320, el.clientWidth || 900);
  }

  // The shortest ways by the channels (by length) from junction `a` to
  // every junction: distances (m) and the junction before each.
  function shortestWays(nj, ends, lengths, a) {
    const adj = Array.from({ length: nj + 1 }, () => []);
    for (let n = 0; n < lengths.length; n++) {
      const p = ends[2 * n], q = ends[2 * n + 1];
      adj[p].push([q, lengths[n]]);
      adj[q].push([p, lengths[n]]);
    }
    const dist = new Float64Array(nj + 1).fill(Infinity), prev = new Int32Array(nj + 1);
    const done = new Uint8Array(nj + 1);
    dist[a] = 0;
    const heap = [[0, a]];   // a binary heap of [distance, junction]
    const push = (e) => {
      heap.push(e);
      for (let i = heap.length - 1; i > 0;) {
        const p = (i - 1) >> 1;
        if (heap[p][0] <= heap[i][0]) break;
        [heap[p], heap[i]] = [heap[i], heap[p]];
        i = p;
      }
    };
    const pop = () => {
      const top = heap[0], last = heap.pop();
      if (heap.length) {
        heap[0] = last;
        for (let i = 0; ;) {
          const l = 2 * i + 1, r = l + 1;
          let m = i;
          if (l < heap.length && heap[l][0] < heap[m][0]) m = l;
          if (r < heap.length && heap[r][0] < heap[m][0]) m = r;
          if (m === i) break;
          [heap[m], heap[i]] = [heap[i], heap[m]];
          i = m;
        }
      }
      return top;
    };
    while (heap.length) {
      const [d, j] = pop();
      if (done[j]) continue;
      done[j] = 1;
      for (const [k, len] of adj[j]) {
        if (d + len < dist[k]) {
          dist[k] = d + len;
          prev[k] = j;
          push([dist[k], k]);
        }
      }
    }
    return { from: a, dist: dist, prev: prev };
  }

  // The way from the ways' start to `b`: its junctions and their distances (km).
  function wayTo(ways, b) {
    if (!Number.isFinite(ways.dist[b])) return null;
    const path = [];
    for (let j = b; j !== ways.from; j = ways.prev[j]) path.push(j);
    path.push(ways.from);
    path.reverse();
    return { junctions: path, km: path.map((j) => ways.dist[j] / 1000) };
  }

  function main() {
    const el = document.getElementById("rivnet-quality");
    if (!el) return;
    // The page's data as its own script read them (read again if it could not).
    const data = (window.rivnetReport && window.rivnetReport.data) ||
                 JSON.parse(document.getElementById("rivnet-data").textContent);
    const Q = JSON.parse(el.textContent);
    const nj = data.nj;
    const ends = data.channel.ends, lengths = data.channel.length;
    const ids = data.names && data.names.junction_id && data.names.junction_id.length ? data.names.junction_id : null;
    const label = (j) => (ids ? ids[j - 1] : String(j));
    const frames = Q.map.values.map((per) => per.map(decodeF32v));      // [k][frame][junction]
    const frameTime = decodeF32v(Q.map.time);
    const stations = Q.stations.values.map((per) => per.map(decodeF32v));   // [k][station][state]
    const stationHours = Array.from(decodeF32v(Q.stations.time), (t) => t / 3600);
    const x = decodeF32v(Q.layout.x), y = decodeF32v(Q.layout.y);
    const state = { k: 0, frame: frameTime.length - 1, from: Q.sea[0] || 1, to: 0, path: null };
    const salinity = Q.constituents.findIndex((c) => c.standard_name === "sea_water_salinity" || c.name === "salinity");
    if (salinity >= 0) state.k = salinity;
    const R = window.rivnetReport || (window.rivnetReport = {});
    const api = { data: Q, frames: frames, state: state, plots: {} };
    R.quality = api;

    // Each constituent's range over the map's frames, for its colours.
    const range = frames.map((per) => {
      let lo = Infinity, hi = -Infinity;
      for (const f of per) for (const v of f) if (Number.isFinite(v)) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
      if (!(hi > lo)) { hi = lo + 1; }
      return [lo, hi];
    });

    const legend = document.getElementById("quality-legend");
    const tint = (v) => colour((v - range[state.k][0]) / (range[state.k][1] - range[state.k][0]));
    const valueText = (j) => {
      const c = Q.constituents[state.k];
      return `Junction ${label(j)}: ${c.name} ${frames[state.k][state.frame][j - 1].toPrecision(4)} ${c.units}`;
    };
    // A large network's map: the canvas schematic's places, zoom, pan and
    // tooltips on a canvas of its own; a click makes a junction the profile's
    // end. Made before the controls fill the page, drawn once they are set.
    const channelColours = [];
    const cids = data.names && data.names.channel_id && data.names.channel_id.length ? data.names.channel_id : null;
    const view = Q.canvas ? window.rivnetCanvasSchematic(R, {
      canvas: "quality-canvas", box: "quality-box", halo: false, drawNow: false,
      decode: decodeF32v, jid: label,
      tip: R.showTip || (() => {}),
      junctionTip: valueText,
      channelTip: (n) => {
        const c = Q.constituents[state.k], v = frames[state.k][state.frame];
        const a = ends[2 * n - 2], b = ends[2 * n - 1];
        return `Channel ${cids ? cids[n - 1] : n}, junctions ${label(a)}-${label(b)}: ${c.name} ${v[a - 1].toPrecision(4)} to ` +
               `${v[b - 1].toPrecision(4)} ${c.units}`;
      },
      channelColour: (n) => channelColours[n],
      junctionColour: (j) => tint(frames[state.k][state.frame][j - 1]),
      toggleJunction: (j) => api.setEnd(j),
      toggleChannel: () => false,
      pickedJunctions: () => new Set([state.to]),
      pickedChannels: () => new Set(),
    }) : null;
    api.view = view;

    // Controls.
    const pick = document.getElementById("quality-constituent");
    Q.constituents.forEach((c, k) => {
      const o = document.createElement("option");
      o.value = k;
      o.textContent = c.name + (c.units ? ` (${c.units})` : "");
      pick.appendChild(o);
    });
    pick.value = state.k;
    const slider = document.getElementById("quality-time");
    slider.max = frameTime.length - 1;
    slider.value = state.frame;
    const timeLabel = document.getElementById("quality-time-label");
    const from = document.getElementById("quality-from"), to = document.getElementById("quality-to");
    for (const j of Q.sea) from.appendChild(new Option(label(j), j));
    // The profile's end: a station (at its channel's nearer end), or any junction.
    const stationEnds = document.createElement("optgroup");
    stationEnds.label = "stations";
    Q.stations.labels.forEach((name, i) => {
      const j = Q.stations.junction[i];
      const o = new Option(`${name} (junction ${label(j)})`, j);
      o.dataset.station = name;
      stationEnds.appendChild(o);
    });
    // Every junction of a small network; on a large one's canvas, the
    // junctions chosen so far (a click on the map chooses one): a list of
    // 100,000 would take the page a second to lay out.
    const junctionEnds = document.createElement("optgroup");
    junctionEnds.label = view ? "junctions (click one on the map)" : "junctions";
    const endOptions = new Map();
    const endOption = (j) => {
      let o = endOptions.get(j);
      if (!o) {
        o = new Option(label(j), j);
        endOptions.set(j, o);
        junctionEnds.appendChild(o);
      }
      return o;
    };
    if (!view) for (let j = 1; j <= nj; j++) endOption(j);
    to.append(stationEnds, junctionEnds);


    // The map: channels as lines, junctions as dots, on the page's layout.
    const box = document.getElementById("quality-map");
    let x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
    for (let i = 0; i < x.length; i++) {
      x0 = Math.min(x0, x[i]); x1 = Math.max(x1, x[i]); y0 = Math.min(y0, y[i]); y1 = Math.max(y1, y[i]);
    }
    const W = 1000, H = 360, pad = 16;
    const sx = (W - 2 * pad) / Math.max(x1 - x0, 1e-9), sy = (H - 2 * pad) / Math.max(y1 - y0, 1e-9);
    const scale = Q.layout.schematic ? null : Math.min(sx, sy);
    const px = (i) => pad + (x[i] - x0) * (scale || sx);
    const py = (i) => H - pad - (y[i] - y0) * (scale || sy);
    const svg = view ? null : document.createElementNS(SVG, "svg");
    const lines = [], dots = [];
    if (svg) {
      svg.setAttribute("viewBox", `0 0 ${W} ${H}`);
      svg.setAttribute("width", "100%");
      svg.setAttribute("role", "img");
      for (let n = 0; n < lengths.length; n++) {
        const a = ends[2 * n] - 1, b = ends[2 * n + 1] - 1;
        const l = document.createElementNS(SVG, "line");
        l.setAttribute("x1", px(a)); l.setAttribute("y1", py(a));
        l.setAttribute("x2", px(b)); l.setAttribute("y2", py(b));
        l.setAttribute("stroke-width", "4");
        l.setAttribute("class", "quality-channel");
        svg.appendChild(l);
        lines.push(l);
      }
      for (let j = 0; j < nj; j++) {
        const c = document.createElementNS(SVG, "circle");
        c.setAttribute("cx", px(j)); c.setAttribute("cy", py(j));
        c.setAttribute("r", nj > 2000 ? "1.5" : nj > 200 ? "3" : "5");
        c.setAttribute("class", "quality-junction");
        const t = document.createElementNS(SVG, "title");
        c.appendChild(t);
        svg.appendChild(c);
        dots.push(c);
      }
      box.appendChild(svg);
    }

    function drawMap() {
      const v = frames[state.k][state.frame];
      const [lo, hi] = range[state.k];
      const c = Q.constituents[state.k];
      if (view) {
        for (let n = 1; n <= lengths.length; n++)
          channelColours[n] = tint((v[ends[2 * n - 2] - 1] + v[ends[2 * n - 1] - 1]) / 2);
        view.draw();
      }
      for (let n = 0; n < lines.length; n++) {
        const a = v[ends[2 * n] - 1], b = v[ends[2 * n + 1] - 1];
        lines[n].setAttribute("stroke", colour(((a + b) / 2 - lo) / (hi - lo)));
      }
      for (let j = 0; j < dots.length; j++) {
        dots[j].setAttribute("fill", colour((v[j] - lo) / (hi - lo)));
        dots[j].firstChild.textContent = valueText(j + 1);
      }
      timeLabel.textContent = `${clock(frameTime[state.frame])} (cycle ${Q.map.cycle[state.frame]})`;
      const stops = [0, 0.25, 0.5, 0.75, 1].map((t) => `${colour(t)} ${t * 100}%`).join(",");
      legend.innerHTML = "";
      const bar = document.createElement("span");
      bar.className = "quality-bar";
      bar.style.background = `linear-gradient(to right, ${stops})`;
      Object.assign(bar.style, { display: "inline-block", width: "220px", height: "12px", verticalAlign: "middle" });
      legend.append(`${lo.toPrecision(4)} `, bar, ` ${hi.toPrecision(4)} ${c.units} (${c.name}, its range over the run)`);
    }

    // The series at the stations.
    let stationPlot = null;
    function drawStations() {
      const boxEl = document.getElementById("plot-quality-stations");
      if (stationPlot) stationPlot.destroy();
      const c = Q.constituents[state.k];
      const series = [{}].concat(Q.stations.labels.map((name, i) => ({
        label: name, stroke: PALETTE[i % PALETTE.length], width: 1.5,
      })));
      const rows = [stationHours].concat(stations[state.k].map((s) => Array.from(s)));
      stationPlot = new uPlot({
        width: plotWidth(boxEl), height: 260, series: series,
        scales: { x: { time: false } },
        axes: [{ label: "time, h" }, { label: `${c.name}, ${c.units}`, size: 60 }],
      }, rows, boxEl);
      api.plots.stations = stationPlot;
    }

    // The profile: at the slider's time, and the lowest and highest over the run.
    let profilePlot = null;
    const note = document.getElementById("quality-profile-note");
    function drawProfile() {
      const boxEl = document.getElementById("plot-quality-profile");
      if (!state.path) {
        if (profilePlot) { profilePlot.destroy(); profilePlot = null; }
        return;
      }
      const c = Q.constituents[state.k];
      const js = state.path.junctions;
      const now = js.map((j) => frames[state.k][state.frame][j - 1]);
      const lo = js.map((j) => Math.min(...frames[state.k].map((f) => f[j - 1])));
      const hi = js.map((j) => Math.max(...frames[state.k].map((f) => f[j - 1])));
      const rows = [state.path.km, now, lo, hi];
      if (profilePlot) {
        profilePlot.setData(rows);
        return;
      }
      profilePlot = new uPlot({
        width: plotWidth(boxEl), height: 260,
        series: [{}, { label: `${c.name} at the time chosen`, stroke: PALETTE[0], width: 2 },
                 { label: "lowest over the run", stroke: PALETTE[2], dash: [4, 4] },
                 { label: "highest over the run", stroke: PALETTE[1], dash: [4, 4] }],
        scales: { x: { time: false } },
        axes: [{ label: "distance along the channels, km" }, { label: `${c.name}, ${c.units}`, size: 60 }],
      }, rows, boxEl);
      api.plots.profile = profilePlot;
    }
    function choosePath() {
      state.from = +from.value;
      state.to = +to.value;
      state.path = wayTo(shortestWays(nj, ends, lengths, state.from), state.to);
      note.textContent = state.path
        ? `From junction ${label(state.from)} to junction ${label(state.to)}: ${state.path.junctions.length} junctions, ` +
          `${state.path.km[state.path.km.length - 1].toFixed(2)} km along the channels.`
        : `No way along the channels from junction ${label(state.from)} to junction ${label(state.to)}.`;
      if (profilePlot) { profilePlot.destroy(); profilePlot = null; }
      drawProfile();
      if (view && started) view.draw();
    }

    // The default end: the junction farthest along the channels from the first sea boundary.
    {
      const ways = shortestWays(nj, ends, lengths, state.from);
      let best = state.from;
      for (let j = 1; j <= nj; j++)
        if (Number.isFinite(ways.dist[j]) && ways.dist[j] > ways.dist[best]) best = j;
      endOption(best).selected = true;
      from.value = state.from;
    }

    pick.addEventListener("change", () => {
      state.k = +pick.value;
      drawMap();
      drawStations();
      if (profilePlot) { profilePlot.destroy(); profilePlot = null; }
      drawProfile();
    });
    slider.addEventListener("input", () => {
      state.frame = +slider.value;
      drawMap();
      drawProfile();
    });
    from.addEventListener("change", choosePath);
    to.addEventListener("change", choosePath);
    api.setFrame = (i) => { slider.value = i; slider.dispatchEvent(new Event("input")); };
    api.setEnd = (j) => { endOption(j).selected = true; to.dispatchEvent(new Event("change")); };
    api.setEndStation = (name) => {
      const o = Array.from(to.options).find((e) => e.dataset.station === name);
      if (!o) throw new Error(`no station "${name}"`);
      to.selectedIndex = o.index;
      to.dispatchEvent(new Event("change"));
    };

    let started = false;
    choosePath();
    started = true;
    drawMap();
    drawStations();
    window.addEventListener("resize", () => {
      for (const [p, id] of [[stationPlot, "plot-quality-stations"], [profilePlot, "plot-quality-profile"]])
        if (p) p.setSize({ width: plotWidth(document.getElementById(id)), height: 260 });
    });
    document.documentElement.dataset.quality = "yes";
  }

  try {
    main();
  } catch (e) {
    const p = document.createElement("p");
    p.className = "page-error";
    p.textContent = "The page could not draw its water-quality section: " + e.message;
    document.querySelector("main").prepend(p);
    document.documentElement.dataset.quality = "error";
    throw e;
  }
})();
