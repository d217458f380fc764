// The run report page's script: decodes the run's series from the page's
// data, draws the plots with uPlot, and makes the schematic and the tables
// answer the pointer. Everything it needs is in the page.
(function () {
  "use strict";

  const PALETTE = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                   "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"];

  // The f32v form: base64 of zigzag varints of the second differences of
  // the ordered integers of the reals' bit patterns (report/encode.h).
  function decodeF32v(text) {
    const bin = atob(text);
    const out = new Float64Array(bin.length);
    const bits = new Int32Array(1);
    const real = new Float32Array(bits.buffer);
    let prev = 0, step = 0, i = 0, n = 0;
    while (i < bin.length) {
      let z = 0, shift = 0, b;
      do {
        b = bin.charCodeAt(i++);
        z |= (b & 0x7f) << shift;
        shift += 7;
      } while (b & 0x80);
      step = (step + ((z >>> 1) ^ -(z & 1))) | 0;
      prev = (prev + step) | 0;
      bits[0] = prev < 0 ? prev ^ 0x7fffffff : prev;
      out[n++] = real[0];
    }
    return out.slice(0, n);
  }
  // The quality section's script (quality.js) decodes its data with it too.
  window.rivnetDecodeF32v = decodeF32v;

  function finiteOrNull(a) {
    return Array.from(a, (v) => (Number.isFinite(v) ? v : null));
  }

  function fmt(v, digits) {
    return v == null || !Number.isFinite(v) ? "\u2013" : v.toFixed(digits);
  }

  // Zoom with the wheel about the pointer; pan with Shift or the middle button.
  function zoomPan() {
    return {
      hooks: {
        ready: (u) => {
          const over = u.over;
          const full = () => {
            const x = u.data[0];
            return [x[0], x[x.length - 1]];
          };
          over.addEventListener("wheel", (e) => {
            e.preventDefault();
            const [lo, hi] = full();
            const min = u.scales.x.min, max = u.scales.x.max;
            const at = u.posToVal(e.offsetX, "x");
            const f = e.deltaY < 0 ? 0.8 : 1.25;
            let a = at - (at - min) * f, b = at + (max - at) * f;
            if (b - a >= hi - lo) { a = lo; b = hi; }
            else if (a < lo) { b += lo - a; a = lo; }
            else if (b > hi) { a -= b - hi; b = hi; }
            u.setScale("x", { min: a, max: b });
          }, { passive: false });
          over.addEventListener("mousedown", (e) => {
            if (!(e.shiftKey || e.button === 1)) return;
            e.preventDefault();
            e.stopPropagation();
            const x0 = e.clientX, min = u.scales.x.min, max = u.scales.x.max;
            const per = (max - min) / over.clientWidth;
            const move = (ev) => {
              const d = (ev.clientX - x0) * per;
              u.setScale("x", { min: min - d, max: max - d });
            };
            const up = () => {
              document.removeEventListener("mousemove", move);
              document.removeEventListener("mouseup", up);
            };
            document.addEventListener("mousemove", move);
            document.addEventListener("mouseup", up);
          }, true);
        },
      },
    };
  }

  function width(el) {
    return Math.max(320, el.clientWidth || 900);
  }

  const plots = [];

  function makePlot(id, opts, series, dataRows) {
    const el = document.getElementById(id);
    const u = new uPlot(Object.assign({
      width: width(el),
      height: 260,
      plugins: [zoomPan()],
      series: series,
    }, opts), dataRows, el);
    plots.push({ el: el, u: u });
    return u;
  }

  function timeOpts(yLabel) {
    return {
      cursor: { sync: { key: "rivnet-time" } },
      scales: { x: { time: false } },
      axes: [{ label: "time, h" }, { label: yLabel, size: 60 }],
    };
  }

  // A picker of series for a plot: one toggle a series, in step with the
  // plot's legend. Hidden series have their legend row hidden too.
  function picker(id, u, names, what) {
    const box = document.getElementById(id);
    const label = document.createElement("span");
    label.className = "what";
    label.textContent = what;
    box.appendChild(label);
    const rows = u.root.querySelectorAll(".u-legend .u-series");
    const toggles = [];
    names.forEach((name, k) => {
      const i = k + 1;
      const l = document.createElement("label");
      const c = document.createElement("input");
      c.type = "checkbox";
      c.checked = u.series[i].show;
      l.append(c, name);
      c.addEventListener("change", () => u.setSeries(i, { show: c.checked }));
      box.appendChild(l);
      toggles.push({ label: l, input: c });
    });
    const sync = () => {
      toggles.forEach((t, k) => {
        const on = u.series[k + 1].show;
        t.input.checked = on;
        t.label.classList.toggle("on", on);
        if (rows[k + 1]) rows[k + 1].style.display = on ? "" : "none";
      });
    };
    u.hooks.setSeries = u.hooks.setSeries || [];
    u.hooks.setSeries.push(sync);
    sync();
    return {
      toggle: (k) => u.setSeries(k + 1, { show: !u.series[k + 1].show }),
      shown: (k) => u.series[k + 1].show,
    };
  }

  function main() {
    const data = JSON.parse(document.getElementById("rivnet-data").textContent);
    const S = data.series;
    const time = decodeF32v(S.time);
    const head = S.head.map(decodeF32v);
    const flow = S.flow.map(decodeF32v);
    const hours = Array.from(time, (t) => t / 3600);
    // The junctions and channels the series are of: every one, or those a
    // large network's page kept (S.junctions, S.channels; S.thinning says how).
    const sJ = S.junctions || Array.from(head, (_, k) => k + 1);
    const sC = S.channels || Array.from(flow, (_, k) => k + 1);
    const hAt = new Map(sJ.map((j, k) => [j, k])), fAt = new Map(sC.map((n, k) => [n, k]));
    const headOf = (j) => head[hAt.get(j)], flowOf = (n) => flow[fAt.get(n)];
    const report = { data: data, time: time, head: head, flow: flow, headJunctions: sJ, flowChannels: sC,
                     headOf: headOf, flowOf: flowOf, plots: {} };
    window.rivnetReport = report;

    const ends = data.channel.ends;
    // Labels: a model description's IDs and names, or a deck's numbers.
    const N = data.names;
    const jid = (j) => (N ? N.junction_id[j - 1] : String(j));
    const jlab = (j) => (N ? (N.junction_name[j - 1] ? jid(j) + " " + N.junction_name[j - 1] : jid(j)) : "J" + j);
    const cid = (n) => (N ? N.channel_id[n - 1] : String(n));
    const clab = (n) => (N ? (N.channel_name[n - 1] ? cid(n) + " " + N.channel_name[n - 1] : cid(n)) : "C" + n);
    const firstChannelAt = (j) => {
      for (let n = 1; n <= data.nc; n++) if (ends[2 * n - 2] === j || ends[2 * n - 1] === j) return n;
      return 0;
    };

    let headPicker = null, flowPicker = null;
    if (time.length > 0) {
      // Seaward boundaries.
      if (data.nsea > 0) {
        const series = [{}];
        const rows = [hours];
        for (let j = 1; j <= data.nsea; j++) {
          series.push({ label: "boundary " + j + " (junction " + jid(j) + ")", stroke: PALETTE[(j - 1) % 10],
                        width: 1.5, value: (u, v) => fmt(v, 3) });
          rows.push(finiteOrNull(headOf(j)));
        }
        report.plots.boundary = makePlot("plot-boundary", timeOpts("head, m"), series, rows);
      } else {
        document.getElementById("plot-boundary").textContent = "The deck has no seaward boundary.";
      }

      // Junction heads: the print list shown, every junction available.
      const shownJ = new Set(data.print_list.length ? data.print_list : [1]);
      const hs = [{}], hr = [hours], hn = [];
      for (const j of sJ) {
        hs.push({ label: jlab(j), stroke: PALETTE[(j - 1) % 10], width: 1.2, show: shownJ.has(j),
                  value: (u, v) => fmt(v, 3) });
        hr.push(finiteOrNull(headOf(j)));
        hn.push(jid(j));
      }
      report.plots.heads = makePlot("plot-heads", timeOpts("head, m"), hs, hr);
      headPicker = picker("pick-heads", report.plots.heads, hn, "junctions:");

      // Channel flows: the first channel at each print-list junction shown.
      const shownC = new Set();
      for (const j of shownJ) { const n = firstChannelAt(j); if (n) shownC.add(n); }
      const fs = [{}], fr = [hours], fnames = [];
      for (const n of sC) {
        fs.push({ label: clab(n) + " (" + jid(ends[2 * n - 2]) + "\u2013" + jid(ends[2 * n - 1]) + ")",
                  stroke: PALETTE[(n - 1) % 10], width: 1.2, show: shownC.has(n), value: (u, v) => fmt(v, 1) });
        fr.push(finiteOrNull(flowOf(n)));
        fnames.push(cid(n));
      }
      report.plots.flows = makePlot("plot-flows", timeOpts("flow, m\u00b3/s"), fs, fr);
      flowPicker = picker("pick-flows", report.plots.flows, fnames, "channels:");

      // Stations: heads between their channel's end heads, flows in the
      // sense from -> to of the model.
      const ST = data.stations || [];
      if (ST.length) {
        const sh = [{}], shr = [hours], sf = [{}], sfr = [hours], sfn = [];
        ST.forEach((st, k) => {
          let h;
          if (st.channel) {
            const a = headOf(st.from), b = headOf(st.to), f = st.fraction;
            h = Array.from(a, (v, i) => (1 - f) * v + f * b[i]);
          } else {
            h = headOf(st.junction);
          }
          sh.push({ label: st.name, stroke: PALETTE[k % 10], width: 1.4, show: k < 6, value: (u, v) => fmt(v, 3) });
          shr.push(finiteOrNull(h));
          if (st.channel) {
            const q = Array.from(flowOf(st.channel), (v) => st.sign * v);
            sf.push({ label: st.name, stroke: PALETTE[k % 10], width: 1.4, show: sfn.length < 6,
                      value: (u, v) => fmt(v, 1) });
            sfr.push(finiteOrNull(q));
            sfn.push(st.name);
          }
        });
        report.plots.stationHeads = makePlot("plot-station-heads", timeOpts("head, m"), sh, shr);
        picker("pick-station-heads", report.plots.stationHeads, ST.map((st) => st.name), "stations:");
        if (sfn.length) {
          report.plots.stationFlows = makePlot("plot-station-flows", timeOpts("flow, m\u00b3/s"), sf, sfr);
          picker("pick-station-flows", report.plots.stationFlows, sfn, "stations:");
        } else {
          document.getElementById("plot-station-flows").textContent = "No station lies along a channel.";
        }
      }

      // Longitudinal profile along the path from the first boundary.
      const P = data.profile, J = data.junction;
      if (P.junctions.length > 1 && J.hmax.length) {
        const at = (a) => P.junctions.map((j) => a[j - 1]);
        const km = P.km;
        report.plots.profile = makePlot("plot-profile", {
          scales: { x: { time: false } },
          axes: [{ label: "distance from junction " + jid(P.junctions[0]) + ", km" }, { label: "m", size: 60 }],
          cursor: { drag: { x: true, y: false } },
        }, [
          { value: (u, v) => fmt(v, 2) + " km" },
          { label: "highest head", stroke: "#d62728", width: 2, value: (u, v) => fmt(v, 3) },
          { label: "mean head", stroke: "#1f77b4", width: 2, value: (u, v) => fmt(v, 3) },
          { label: "lowest head", stroke: "#2ca02c", width: 2, value: (u, v) => fmt(v, 3) },
          { label: "bed (base elevation)", stroke: "#7f6a4f", width: 1.5, dash: [6, 4], value: (u, v) => fmt(v, 3) },
        ], [km, at(J.hmax), at(J.hmean), at(J.hmin), at(J.base)]);
        document.getElementById("profile-note").textContent =
          "Along junctions " + P.junctions.map(jid).join(" \u2192 ") + " (" + fmt(km[km.length - 1], 1) +
          " km): the shortest path along the channels from the first seaward boundary to the junction " +
          "farthest from it. Highest, mean and lowest head over the computed cycles.";
      } else {
        document.getElementById("profile-note").textContent = "No path of two or more junctions to show.";
      }
    } else {
      for (const id of ["plot-boundary", "plot-heads", "plot-flows", "plot-profile"])
        document.getElementById(id).textContent = "No cycle was computed.";
    }

    // A junction's or a channel's series in the plots: shown, toggled
    // (false when the page holds no series of it).
    const junctionShown = (j) => !!headPicker && hAt.has(j) && headPicker.shown(hAt.get(j));
    const channelShown = (n) => !!flowPicker && fAt.has(n) && flowPicker.shown(fAt.get(n));
    const toggleJunction = (j) => !!headPicker && hAt.has(j) && (headPicker.toggle(hAt.get(j)), true);
    const toggleChannel = (n) => !!flowPicker && fAt.has(n) && (flowPicker.toggle(fAt.get(n)), true);

    // The schematic: tooltips from each element's title, clicks to plots.
    const tip = document.getElementById("tip");
    const showTip = (text, e) => {
      if (!text) { tip.hidden = true; return; }
      const cut = text.indexOf(":");
      tip.innerHTML = "";
      const b = document.createElement("b");
      b.textContent = cut > 0 ? text.slice(0, cut) : text;
      tip.append(b, cut > 0 ? text.slice(cut) : "");
      tip.hidden = false;
      tip.style.left = Math.min(e.clientX + 14, window.innerWidth - 370) + "px";
      tip.style.top = (e.clientY + 14) + "px";
    };
    report.showTip = showTip;   // for the water-quality map (report/quality.js)
    if (window.rivnetCanvasSchematic && document.getElementById("schematic-canvas")) {
      const C = data.channel, J = data.junction;
      const f3 = (v) => fmt(v, 3), f0 = (v) => fmt(v, 0);
      const noSeries = (has) => (has ? "" : "; no series of it kept on this page");
      const picked = (at, shown) => () => new Set(Array.from(at.keys()).filter(shown));
      report.schematic = window.rivnetCanvasSchematic(report, {
        decode: decodeF32v,
        jid: jid,
        tip: showTip,
        junctionTip: (j) => "Junction " + (N && N.junction_name[j - 1] ? jid(j) + " (" + N.junction_name[j - 1] + ")"
                                                                        : jid(j)) +
          ": base " + f3(J.base[j - 1]) + " m, surface area " + f0(J.surf[j - 1]) + " m2" +
          (J.hmax.length ? "; tidal range " + f3(J.hmax[j - 1] - J.hmin[j - 1]) + " m (lowest " + f3(J.hmin[j - 1]) +
                           " m, highest " + f3(J.hmax[j - 1]) + " m, mean " + f3(J.hmean[j - 1]) + " m)" : "") +
          noSeries(hAt.has(j)),
        channelTip: (n) => "Channel " + (N && N.channel_name[n - 1] ? cid(n) + " (" + N.channel_name[n - 1] + ")"
                                                                     : cid(n)) +
          ", junctions " + jid(ends[2 * n - 2]) + "-" + jid(ends[2 * n - 1]) + ": length " + f0(C.length[n - 1]) +
          " m, width " + f0(C.width[n - 1]) + " m" +
          (C.vmax.length ? "; largest |velocity| " + f3(C.vmax[n - 1]) + " m/s at cycle " + C.vmax_cycle[n - 1] +
                           "; smallest depth " + f3(C.dmin[n - 1]) + " m; largest Courant " + f3(C.courant[n - 1])
                         : "") +
          noSeries(fAt.has(n)),
        toggleJunction: toggleJunction,
        toggleChannel: toggleChannel,
        pickedJunctions: picked(hAt, junctionShown),
        pickedChannels: picked(fAt, channelShown),
      });
      for (const p of [report.plots.heads, report.plots.flows])
        if (p) p.hooks.setSeries.push(() => report.schematic.draw());
    }
    const svg = document.getElementById("schematic");
    if (svg) {
      for (const t of svg.querySelectorAll("title")) {
        t.parentNode.setAttribute("data-tip", t.textContent);
        t.remove();
      }
      const mark = () => {
        for (const c of svg.querySelectorAll(".junction"))
          c.classList.toggle("picked", junctionShown(+c.dataset.j));
        for (const c of svg.querySelectorAll(".channel"))
          c.classList.toggle("picked", channelShown(+c.dataset.n));
      };
      svg.addEventListener("mousemove", (e) => {
        const el = e.target.closest("[data-tip]");
        showTip(el ? el.getAttribute("data-tip") : null, e);
      });
      svg.addEventListener("mouseleave", () => { tip.hidden = true; });
      svg.addEventListener("click", (e) => {
        const el = e.target.closest("[data-j],[data-n]");
        if (!el) return;
        if (el.dataset.n) toggleChannel(+el.dataset.n);
        else if (el.dataset.j) toggleJunction(+el.dataset.j);
        mark();
      });
      for (const p of [report.plots.heads, report.plots.flows])
        if (p) p.hooks.setSeries.push(mark);
      mark();
    }

    // Sortable extremes table.
    const table = document.getElementById("extremes-table");
    if (table) {
      table.querySelectorAll("th[data-sort]").forEach((th) => {
        th.addEventListener("click", () => {
          const col = th.cellIndex;
          const body = table.tBodies[0];
          const down = th.dataset.dir !== "down";
          th.dataset.dir = down ? "down" : "up";
          const rows = Array.from(body.rows);
          rows.sort((a, b) => (parseFloat(a.cells[col].textContent) - parseFloat(b.cells[col].textContent)) *
                              (down ? -1 : 1));
          rows.forEach((r) => body.appendChild(r));
        });
      });
    }

    window.addEventListener("resize", () => {
      for (const p of plots) p.u.setSize({ width: width(p.el), height: 260 });
    });
    report.readyMs = performance.now();
    document.documentElement.dataset.ready = "yes";
  }

  try {
    main();
  } catch (e) {
    const p = document.createElement("p");
    p.className = "page-error";
    p.textContent = "The page could not draw its plots: " + e.message;
    document.querySelector("main").prepend(p);
    document.documentElement.dataset.ready = "error";
    throw e;
  }
})();
