// The schematic of a large network, drawn on a canvas: the widest channels
// boldly, the others finely until the view is zoomed in far enough to tell
// them apart; junctions once they are far enough apart to be seen. The
// wheel zooms about the pointer, a drag pans, a double-click (or "all")
// shows everything again. Hover gives an element's numbers; a click adds
// its series to the plots, or takes it from them.
//
// page.js calls window.rivnetCanvasSchematic(report, hooks) once its plots
// are drawn (report/page.js). The water-quality map (report/quality.js)
// draws the same places on a canvas of its own: hooks.canvas and hooks.box
// name its canvas and the box of its zoom buttons, hooks.channelColour(n)
// and hooks.junctionColour(j) give its colours, and hooks.halo false leaves
// out the halo of the channels at the velocity limit; hooks.drawNow false
// leaves the first drawing to the caller.
(function () {
  "use strict";

  // The colour scales of the schematic (report/schematic.cpp).
  const VIRIDIS = [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]];
  const BLUES = [[239, 243, 255], [189, 215, 231], [107, 174, 214], [49, 130, 189], [8, 69, 148]];
  function ramp(stops, t) {
    if (!Number.isFinite(t)) t = 0;
    t = Math.min(Math.max(t, 0), 1) * (stops.length - 1);
    const i = Math.min(Math.floor(t), stops.length - 2), u = t - i;
    const mix = (a, b) => Math.round(a + (b - a) * u);
    return "rgb(" + mix(stops[i][0], stops[i + 1][0]) + "," + mix(stops[i][1], stops[i + 1][1]) + "," +
           mix(stops[i][2], stops[i + 1][2]) + ")";
  }

  const CELLS = 96;          // the hover grid's cells across the box
  const BOLD_AT = 24;        // px of a typical channel at which every channel has its full width
  const JUNCTIONS_AT = 9;    // px of a typical channel at which junctions are drawn

  window.rivnetCanvasSchematic = function (report, hooks) {
    const canvas = document.getElementById(hooks.canvas || "schematic-canvas");
    const boxId = hooks.box || "schematic-box";
    const holder = document.getElementById("rivnet-schematic");
    if (!canvas || !holder) return null;
    const G = JSON.parse(holder.textContent);
    const D = report.data;
    const X = hooks.decode(G.x), Y = hooks.decode(G.y);
    const nj = X.length, ends = D.channel.ends, nc = ends.length / 2;
    const width = D.channel.width, vmax = D.channel.vmax, J = D.junction;
    const drawn = (n) => G.drawn.charCodeAt(n - 1) === 49;
    const chW = new Float32Array(nc + 1), chColour = new Array(nc + 1), main = new Uint8Array(nc + 1);
    for (let n = 1; n <= nc; n++) {
      chW[n] = G.wtop > 0 ? 2 + 6 * Math.sqrt(Math.max(0, width[n - 1]) / G.wtop) : 3;
      chColour[n] = vmax.length ? ramp(VIRIDIS, G.vtop > 0 ? vmax[n - 1] / G.vtop : 0) : "#9a9a9a";
      main[n] = width[n - 1] >= G.main_width ? 1 : 0;
    }
    const jColour = (j) => (J.hmax.length
      ? ramp(BLUES, G.rtop > G.rlow ? (J.hmax[j - 1] - J.hmin[j - 1] - G.rlow) / (G.rtop - G.rlow) : 0) : "#ffffff");
    const limit = new Set(hooks.halo === false ? [] : G.beyond_limit);
    const channelColour = hooks.channelColour || ((n) => chColour[n]);
    const junctionColour = hooks.junctionColour || jColour;
    const labelled = new Set(D.print_list.concat(D.inflow, D.withdrawal));
    for (let j = 1; j <= Math.min(D.nsea, nj); j++) labelled.add(j);

    // The typical channel's length in the box's units.
    const lengths = [];
    for (let n = 1; n <= nc; n += Math.max(1, Math.floor(nc / 2000)))
      if (drawn(n)) lengths.push(Math.hypot(X[ends[2 * n - 2] - 1] - X[ends[2 * n - 1] - 1],
                                            Y[ends[2 * n - 2] - 1] - Y[ends[2 * n - 1] - 1]));
    lengths.sort((a, b) => a - b);
    const typical = lengths.length ? Math.max(lengths[lengths.length >> 1], 1e-3) : 1;

    // The hover grid: junctions and channels by the cells they touch.
    const cell = Math.max(G.width, G.height) / CELLS;
    const grid = new Map();
    const put = (cx, cy, v) => {
      const key = cx * 65536 + cy;
      let a = grid.get(key);
      if (!a) grid.set(key, (a = []));
      a.push(v);
    };
    for (let j = 1; j <= nj; j++) put(Math.floor(X[j - 1] / cell), Math.floor(Y[j - 1] / cell), j);
    for (let n = 1; n <= nc; n++) {
      if (!drawn(n)) continue;
      const a = ends[2 * n - 2] - 1, b = ends[2 * n - 1] - 1;
      const x0 = Math.floor(Math.min(X[a], X[b]) / cell), x1 = Math.floor(Math.max(X[a], X[b]) / cell);
      const y0 = Math.floor(Math.min(Y[a], Y[b]) / cell), y1 = Math.floor(Math.max(Y[a], Y[b]) / cell);
      for (let cx = x0; cx <= x1 && cx <= x0 + 8; cx++)
        for (let cy = y0; cy <= y1 && cy <= y0 + 8; cy++) put(cx, cy, -n);
    }

    // The view: box units to canvas pixels, x' = (x - ox) * k.
    let k = 1, ox = 0, oy = 0, fitK = 1;
    const ctx = canvas.getContext("2d");
    function size() {
      const css = canvas.clientWidth || G.width;
      const dpr = window.devicePixelRatio || 1;
      canvas.width = Math.round(css * dpr);
      canvas.height = Math.round(css * G.height / G.width * dpr);
      const f = canvas.width / G.width;
      k = k / fitK * f;
      fitK = f;
    }
    function fit() {
      k = fitK;
      ox = 0;
      oy = 0;
    }

    function draw() {
      const w = canvas.width, h = canvas.height, dpr = canvas.width / (canvas.clientWidth || G.width);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.fillStyle = "#fbfcfd";
      ctx.fillRect(0, 0, w, h);
      const px = typical * k / dpr;             // a typical channel's length on screen, CSS px
      const bold = Math.min(1, px / BOLD_AT);
      const xmin = ox, xmax = ox + w / k, ymin = oy, ymax = oy + h / k;
      const sx = (i) => (X[i] - ox) * k, sy = (i) => (Y[i] - oy) * k;
      const inView = (a, b) => !((X[a] < xmin && X[b] < xmin) || (X[a] > xmax && X[b] > xmax) ||
                                 (Y[a] < ymin && Y[b] < ymin) || (Y[a] > ymax && Y[b] > ymax));
      ctx.lineCap = "round";
      const picked = hooks.pickedChannels();
      // The channels at the velocity limit, their halo; then the fine ones,
      // the bold ones and the picked ones.
      for (let pass = 0; pass < 4; pass++) {
        for (let n = 1; n <= nc; n++) {
          if (!drawn(n)) continue;
          if (pass === 0 ? !limit.has(n) : pass === 1 ? main[n] : pass === 2 ? !main[n] : !picked.has(n)) continue;
          const a = ends[2 * n - 2] - 1, b = ends[2 * n - 1] - 1;
          if (!inView(a, b)) continue;
          let lw = chW[n] * dpr;
          if (pass === 0) {
            ctx.strokeStyle = "rgba(179,38,30,0.85)";
            ctx.setLineDash([6 * dpr, 4 * dpr]);
            lw += 10 * dpr;
          } else {
            ctx.setLineDash([]);
            ctx.strokeStyle = pass === 3 ? "#1d2733" : channelColour(n);
            lw = main[n] ? Math.max(1.6 * dpr, lw * bold) : Math.max(0.5 * dpr, lw * bold);
            if (pass === 3) lw += 2 * dpr;
          }
          ctx.globalAlpha = pass === 1 && bold < 0.5 ? 0.35 + bold : 1;
          ctx.lineWidth = lw;
          ctx.beginPath();
          ctx.moveTo(sx(a), sy(a));
          ctx.lineTo(sx(b), sy(b));
          ctx.stroke();
          if (pass === 3) {   // the channel's own colour over its outline
            ctx.strokeStyle = channelColour(n);
            ctx.lineWidth = lw - 2 * dpr;
            ctx.stroke();
          }
        }
      }
      ctx.globalAlpha = 1;
      ctx.setLineDash([]);
      // Junctions, once they can be told apart; the picked ones always.
      const pickedJ = hooks.pickedJunctions();
      const r = Math.min(Math.max(px / 3, 2.5), 6) * dpr;
      for (let j = 1; j <= nj; j++) {
        if (px < JUNCTIONS_AT && !pickedJ.has(j)) continue;
        const x = sx(j - 1), y = sy(j - 1);
        if (x < -r || y < -r || x > w + r || y > h + r) continue;
        ctx.beginPath();
        ctx.arc(x, y, r, 0, 2 * Math.PI);
        ctx.fillStyle = junctionColour(j);
        ctx.fill();
        ctx.lineWidth = (pickedJ.has(j) ? 3 : 1.2) * dpr;
        ctx.strokeStyle = "#223";
        ctx.stroke();
      }
      // Boundaries, inputs, withdrawals and stations at every zoom.
      ctx.lineWidth = 2 * dpr;
      for (let j = 1; j <= Math.min(D.nsea, nj); j++) {
        ctx.fillStyle = "rgba(11,83,148,0.25)";
        ctx.strokeStyle = "#0b5394";
        ctx.fillRect(sx(j - 1) - 7 * dpr, sy(j - 1) - 7 * dpr, 14 * dpr, 14 * dpr);
        ctx.strokeRect(sx(j - 1) - 7 * dpr, sy(j - 1) - 7 * dpr, 14 * dpr, 14 * dpr);
      }
      const triangle = (j, up, colour) => {
        const x = sx(j - 1), y = sy(j - 1), d = up ? -1 : 1;
        ctx.fillStyle = colour;
        ctx.beginPath();
        ctx.moveTo(x, y + d * 2 * dpr);
        ctx.lineTo(x - 6 * dpr, y + d * 12 * dpr);
        ctx.lineTo(x + 6 * dpr, y + d * 12 * dpr);
        ctx.closePath();
        ctx.fill();
      };
      for (const j of D.inflow) triangle(j, true, "#1b7a3a");
      for (const j of D.withdrawal) triangle(j, false, "#c06000");
      ctx.font = (11 * dpr) + "px system-ui, sans-serif";
      for (const st of D.stations || []) {
        const along = st.channel >= 1;
        const x = along ? (1 - st.fraction) * sx(st.from - 1) + st.fraction * sx(st.to - 1) : sx(st.junction - 1);
        const y = along ? (1 - st.fraction) * sy(st.from - 1) + st.fraction * sy(st.to - 1) : sy(st.junction - 1);
        ctx.fillStyle = "#d62728";
        ctx.beginPath();
        ctx.moveTo(x, y - 6 * dpr);
        ctx.lineTo(x + 6 * dpr, y);
        ctx.lineTo(x, y + 6 * dpr);
        ctx.lineTo(x - 6 * dpr, y);
        ctx.closePath();
        ctx.fill();
        ctx.fillStyle = "#7a1010";
        ctx.fillText(st.name, x + 8 * dpr, y - 8 * dpr);
      }
      // Labels of the marked junctions, once there is room for them.
      if (px >= JUNCTIONS_AT || labelled.size <= 40) {
        ctx.fillStyle = "#334";
        for (const j of labelled) ctx.fillText(hooks.jid(j), sx(j - 1) + 9 * dpr, sy(j - 1) + 4 * dpr);
      }
    }

    // The element under the pointer: a junction within 6 px, else a channel.
    function under(e) {
      const rect = canvas.getBoundingClientRect(), dpr = canvas.width / rect.width;
      const x = ox + (e.clientX - rect.left) * dpr / k, y = oy + (e.clientY - rect.top) * dpr / k;
      const reach = 6 * dpr / k;
      let best = null, bestD = Infinity;
      const c0 = Math.floor((x - reach) / cell), c1 = Math.floor((x + reach) / cell);
      const r0 = Math.floor((y - reach) / cell), r1 = Math.floor((y + reach) / cell);
      const seen = new Set();
      for (let cx = c0; cx <= c1; cx++)
        for (let cy = r0; cy <= r1; cy++)
          for (const v of grid.get(cx * 65536 + cy) || []) {
            if (seen.has(v)) continue;
            seen.add(v);
            let d;
            if (v > 0) {
              d = Math.hypot(X[v - 1] - x, Y[v - 1] - y) * 0.5;   // junctions before the channels at them
            } else {
              const a = ends[-2 * v - 2] - 1, b = ends[-2 * v - 1] - 1;
              const ux = X[b] - X[a], uy = Y[b] - Y[a], L2 = ux * ux + uy * uy;
              const t = L2 > 0 ? Math.min(1, Math.max(0, ((x - X[a]) * ux + (y - Y[a]) * uy) / L2)) : 0;
              d = Math.hypot(X[a] + t * ux - x, Y[a] + t * uy - y);
            }
            if (d <= reach && d < bestD) { bestD = d; best = v; }
          }
      return best;
    }

    function zoomAt(cx, cy, f) {
      const nk = Math.min(Math.max(k * f, fitK), fitK * 4096);
      ox += cx / k - cx / nk;
      oy += cy / k - cy / nk;
      k = nk;
      if (k === fitK) fit();
      draw();
    }
    canvas.addEventListener("wheel", (e) => {
      e.preventDefault();
      const rect = canvas.getBoundingClientRect(), dpr = canvas.width / rect.width;
      zoomAt((e.clientX - rect.left) * dpr, (e.clientY - rect.top) * dpr, e.deltaY < 0 ? 1.25 : 0.8);
    }, { passive: false });
    let drag = null, moved = false;
    canvas.addEventListener("mousedown", (e) => {
      drag = { x: e.clientX, y: e.clientY, ox: ox, oy: oy };
      moved = false;
    });
    document.addEventListener("mousemove", (e) => {
      if (!drag) return;
      const dpr = canvas.width / canvas.getBoundingClientRect().width;
      const dx = e.clientX - drag.x, dy = e.clientY - drag.y;
      if (Math.abs(dx) + Math.abs(dy) > 3) moved = true;
      ox = drag.ox - dx * dpr / k;
      oy = drag.oy - dy * dpr / k;
      draw();
    });
    document.addEventListener("mouseup", () => { drag = null; });
    canvas.addEventListener("dblclick", () => { fit(); draw(); });
    for (const b of document.querySelectorAll("#" + boxId + " [data-zoom]"))
      b.addEventListener("click", () => {
        if (b.dataset.zoom === "fit") { fit(); draw(); return; }
        zoomAt(canvas.width / 2, canvas.height / 2, b.dataset.zoom === "in" ? 2 : 0.5);
      });
    canvas.addEventListener("mousemove", (e) => {
      if (drag && moved) { hooks.tip(null); return; }
      const v = under(e);
      hooks.tip(v === null ? null : v > 0 ? hooks.junctionTip(v) : hooks.channelTip(-v), e);
    });
    canvas.addEventListener("mouseleave", () => hooks.tip(null));
    canvas.addEventListener("click", (e) => {
      if (moved) return;
      const v = under(e);
      if (v === null) return;
      if (v > 0) hooks.toggleJunction(v);
      else hooks.toggleChannel(-v);
      draw();
    });
    window.addEventListener("resize", () => { size(); draw(); });

    size();
    fit();
    const t0 = performance.now();
    if (hooks.drawNow !== false) draw();
    const view = {
      draw: draw,
      drawMs: performance.now() - t0,
      zoom: (f) => zoomAt(canvas.width / 2, canvas.height / 2, f),
      fit: () => { fit(); draw(); },
      scale: () => k / fitK,
      under: under,
      // Junction j's place on the canvas, CSS px from its top left corner.
      place: (j) => {
        const dpr = canvas.width / (canvas.clientWidth || G.width);
        return { x: (X[j - 1] - ox) * k / dpr, y: (Y[j - 1] - oy) * k / dpr };
      },
      // The view `scale` times the whole, junction j at its centre.
      centre: (j, scale) => {
        k = Math.max(fitK, fitK * scale);
        ox = X[j - 1] - canvas.width / 2 / k;
        oy = Y[j - 1] - canvas.height / 2 / k;
        draw();
      },
      typicalPx: () => typical * k / (canvas.width / (canvas.clientWidth || G.width)),
    };
    return view;
  };
})();
