// The run report page in a real browser: headless Chromium (the installed
// one, found on PATH or through RIVNET_CHROMIUM) driven by puppeteer-core.
//
//   RIVNET_EXE=build/rivnet RIVNET_BROWSER_OUT=build/browser node --test report.test.mjs
//
// The estuary example's page and the page of a run that stops at the
// velocity limit are written by the program, opened from file:// with every
// request other than the page itself refused, and checked: no console error,
// the plots, series and schematic elements, the hover and the zoom, the
// stop, and the page's series against the listing the same run printed.
// Screenshots are saved in RIVNET_BROWSER_OUT.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { source, exe, out, MAX_PAGE_BYTES, estuaryDeck, open, useBrowser } from "./browser.mjs";

useBrowser();

// Runs the program on `deck` in a fresh folder under `out`, with a report.
function runDeck(name, deckName, deckText, expectStatus, options = []) {
  const dir = path.join(out, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, deckName), deckText);
  const r = spawnSync(exe, ["-q", ...options, "--report", "report.html", deckName], { cwd: dir, encoding: "utf8" });
  assert.equal(r.status, expectStatus, `${name}: rivnet exit ${r.status}: ${r.stderr}`);
  const listing = path.join(dir, deckName.replace(/\..*$/, "") + ".OUT");
  return { dir, page: path.join(dir, "report.html"), listing, stderr: r.stderr };
}

// Heads printed on the listing's conditions pages: [{cycle, junction, head}].
function listingHeads(file) {
  const rows = [];
  let cycle = null;
  for (const line of fs.readFileSync(file, "latin1").split(/\r?\n/)) {
    const c = line.match(/HYDRAULIC CONDITIONS AT CYCLE\s+(\d+)/);
    if (c) { cycle = +c[1]; continue; }
    const m = cycle !== null && line.match(/^\s{9,14}(\d+)\s+(-?\d+\.\d{3})\s+\d+\s/);
    if (m && line.length > 40 && line.slice(0, 12).trim() === "") rows.push({ cycle, junction: +m[1], head: +m[2] });
  }
  return rows;
}

test("the estuary example's page", async () => {
  const run = runDeck("estuary", "ESTUARY.DAT", estuaryDeck, 0);
  const bytes = fs.statSync(run.page).size;
  assert.ok(bytes <= MAX_PAGE_BYTES, `page is ${bytes} bytes`);
  const { page, problems, loadMs } = await open(run.page);
  assert.deepEqual(problems, []);
  // How long it took is printed, never asserted: a busy machine takes longer.
  const inPage = await page.evaluate(() => window.rivnetReport.readyMs);
  console.log(`estuary page: ${bytes} bytes, script done ${inPage.toFixed(0)} ms after navigation, ` +
              `${loadMs} ms as the test saw it`);

  const facts = await page.evaluate(() => {
    const R = window.rivnetReport;
    const plot = (p) => p && { series: p.series.length - 1, shown: p.series.slice(1).filter((s) => s.show).length,
                               points: p.data[0].length };
    const count = (sel) => document.querySelectorAll(sel).length;
    return {
      plots: count(".uplot"),
      boundary: plot(R.plots.boundary), heads: plot(R.plots.heads), flows: plot(R.plots.flows),
      profile: plot(R.plots.profile),
      junctions: count("#schematic .junction"), channels: count("#schematic .channel"),
      sea: count("#schematic .sea"), inflow: count("#schematic .inflow"), withdrawal: count("#schematic .withdrawal"),
      legends: count(".legend"), extremesRows: count("#extremes-table tbody tr"),
      balanceSlot: count("#balance[data-slot]"), status: document.getElementById("status").className,
    };
  });
  assert.equal(facts.plots, 4);
  assert.deepEqual(facts.boundary, { series: 1, shown: 1, points: 4801 });   // the starting state and every cycle
  assert.deepEqual(facts.heads, { series: 40, shown: 11, points: 4801 });   // the deck's print list
  assert.equal(facts.flows.series, 44);
  assert.ok(facts.flows.shown >= 1);
  assert.equal(facts.profile.series, 4);
  assert.equal(facts.junctions, 40);
  assert.equal(facts.channels, 44);
  assert.equal(facts.sea, 1);
  assert.equal(facts.inflow, 3);        // the river, tributary B, the flood on tributary A
  assert.equal(facts.withdrawal, 1);    // junction 20
  assert.equal(facts.legends, 2);
  assert.equal(facts.extremesRows, 44);
  assert.equal(facts.balanceSlot, 1);
  assert.equal(facts.status, "completed");

  // The series the page decoded are the run's: each junction's highest and
  // lowest head (written separately, as the shortest decimals that read back
  // as the same 32-bit reals) are the extremes of its series over the
  // computed cycles, and every head printed on the listing is the page's
  // value at that cycle to the listing's three decimals.
  const exact = await page.evaluate(() => {
    const R = window.rivnetReport, J = R.data.junction;
    const bad = [];
    R.head.forEach((h, i) => {
      let lo = Infinity, hi = -Infinity;
      for (const v of h.slice(1)) { lo = Math.min(lo, v); hi = Math.max(hi, v); }   // after the starting state
      if (lo !== Math.fround(J.hmin[i]) || hi !== Math.fround(J.hmax[i])) bad.push(i + 1);
    });
    return { bad, heads: R.head.map((h) => Array.from(h)), first: R.data.first_cycle };
  });
  assert.deepEqual(exact.bad, []);
  const printed = listingHeads(run.listing);
  assert.equal(printed.length, 40 * 11);   // 40 printouts of the 11 print-list junctions
  for (const p of printed) {
    const v = exact.heads[p.junction - 1][p.cycle - exact.first + 1];   // point 0: the starting state
    assert.ok(Math.abs(v - p.head) <= 0.0005 + 1e-9, `junction ${p.junction} cycle ${p.cycle}: ${v} vs ${p.head}`);
  }

  // Hover: the tooltip names the junction and its tidal range.
  await page.hover('#schematic .junction[data-j="25"]');
  const tip = await page.$eval("#tip", (t) => ({ hidden: t.hidden, text: t.textContent }));
  assert.equal(tip.hidden, false);
  assert.match(tip.text, /^Junction 25: .*tidal range \d+\.\d{3} m/);

  // A click on a junction adds its head to the plot; another takes it off.
  const shown = () => page.evaluate(() => window.rivnetReport.plots.heads.series[2].show);
  assert.equal(await shown(), false);
  await page.click('#schematic .junction[data-j="2"]');
  assert.equal(await shown(), true);
  await page.click('#schematic .junction[data-j="2"]');
  assert.equal(await shown(), false);

  // Zoom with the wheel, then pan with Shift held.
  const over = await page.$("#plot-heads .u-over");
  await over.scrollIntoView();
  const box = await over.boundingBox();
  const xRange = () => page.evaluate(() => {
    const x = window.rivnetReport.plots.heads.scales.x;
    return [x.min, x.max];
  });
  const [a0, b0] = await xRange();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel({ deltaY: -200 });
  await page.waitForFunction((w) => {
    const x = window.rivnetReport.plots.heads.scales.x;
    return x.max - x.min < w;
  }, {}, b0 - a0);
  const [a1, b1] = await xRange();
  assert.ok(b1 - a1 < (b0 - a0) * 0.9, `zoomed ${a0}..${b0} to ${a1}..${b1}`);
  await page.keyboard.down("Shift");
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 100, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  await page.keyboard.up("Shift");
  const [a2, b2] = await xRange();
  assert.ok(a2 < a1 && Math.abs((b2 - a2) - (b1 - a1)) < 1e-6 * (b1 - a1), `panned ${a1}..${b1} to ${a2}..${b2}`);

  // Back to the whole run for the picture.
  await page.evaluate(() => {
    const u = window.rivnetReport.plots.heads, x = u.data[0];
    u.setScale("x", { min: x[0], max: x[x.length - 1] });
  });
  await page.mouse.move(0, 0);
  await page.screenshot({ path: path.join(out, "report-estuary.png"), fullPage: true });
  // The top of the page (summary, schematic, first plots), as the README shows it.
  await page.screenshot({ path: path.join(out, "report-estuary-top.png"),
                          clip: { x: 0, y: 0, width: 1100, height: 1720 }, captureBeyondViewport: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test("the page of a run that stops at the velocity limit", async () => {
  // The estuary with a 3 m tide at the mouth: the creek (channel 44) passes
  // the velocity limit in cycle 345.
  const deck = estuaryDeck.replace(/^    0\.0000    1\.2000    0\.1500/m, "    0.0000    3.0000    0.1500");
  assert.notEqual(deck, estuaryDeck);
  const run = runDeck("velocity-limit", "SURGE.DAT", deck, 3);
  assert.match(run.stderr, /VELOCITY IN CHANNEL  44 EXCEEDS 20 FPS DURING CYCLE    345/);
  const { page, problems } = await open(run.page);
  assert.deepEqual(problems, []);
  const facts = await page.evaluate(() => ({
    status: document.getElementById("status").className,
    said: document.getElementById("status").textContent,
    marked: Array.from(document.querySelectorAll("#schematic .channel.beyond-limit"), (c) => c.dataset.n),
    halos: document.querySelectorAll("#schematic .limit-halo").length,
    plots: document.querySelectorAll(".uplot").length,
    points: window.rivnetReport.plots.heads.data[0].length,
    lastHour: window.rivnetReport.time[window.rivnetReport.time.length - 1] / 3600,
  }));
  assert.equal(facts.status, "stopped");
  assert.match(facts.said, /stopped during cycle 345 of 4800/);
  assert.match(facts.said, /VELOCITY IN CHANNEL  44 EXCEEDS 20 FPS DURING CYCLE    345/);
  assert.match(facts.said, /channel 44 \(junctions 14.28\) had a velocity of/);
  assert.deepEqual(facts.marked, ["44"]);
  assert.equal(facts.halos, 1);
  assert.equal(facts.plots, 4);
  assert.equal(facts.points, 345);   // the starting state and every cycle up to the stop
  assert.ok(Math.abs(facts.lastHour - 344 * 90 / 3600) < 1e-6);
  await page.screenshot({ path: path.join(out, "report-velocity-limit.png"), fullPage: true });
  await page.screenshot({ path: path.join(out, "report-velocity-limit-top.png"),
                          clip: { x: 0, y: 0, width: 1100, height: 1340 }, captureBeyondViewport: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test("the page of a model description names its junctions, channels and stations", async () => {
  // A chain from the sea ("SEA", last in the file) up a river, with IDs and
  // names of its own, a tide from constituents, an inflow and two stations.
  const ids = ["A", "B", "C", "D", "E"];
  const model = [
    'title = ["NAMED CHAIN", "IDS, NAMES AND STATIONS"]',
    'stations = [{ name = "Bend gauge", channel = "c2", fraction = 0.5 }, { name = "Head weir", junction = "E" }]',
    "[run]", "step = 60", "cycles = 720", "start = [1, 0, 0]",
    "[output]", "print_start = 6", "print_interval = 6", 'print_list = ["B", "D"]',
    "[initial]", "level = 0.5",
    "[network]", "junctions = [",
    ...ids.map((j, k) => `  { id = "${j}", name = "${["Mouth reach", "Bend", "Ferry", "Island", "Weir"][k]}" },`),
    '  { id = "SEA", name = "Sea" },', "]", "channels = [",
    ...ids.map((j, k) => `  { id = "c${k + 1}", ends = ["${k ? ids[k - 1] : "SEA"}", "${j}"], length = 3000, ` +
                         "width = 200, bed = -5, manning = 0.03 },"),
    "]",
    "[[boundaries]]", 'type = "constituents"', 'junction = "SEA"', "mean = 0.5",
    'constituents = [{ name = "M2", amplitude = 0.8, phase = 0 }]',
    "[[inflows]]", 'junction = "E"', 'name = "river"', "flow = 40",
  ].join("\n") + "\n";
  const run = runDeck("model", "chain.toml", model, 0);
  const { page, problems } = await open(run.page);
  assert.deepEqual(problems, []);
  const facts = await page.evaluate(() => {
    const R = window.rivnetReport;
    const tip = (sel) => Array.from(document.querySelectorAll(sel), (e) => e.getAttribute("data-tip"));
    return {
      labels: Array.from(document.querySelectorAll("#schematic .labels text"), (t) => t.textContent),
      junctionTips: tip("#schematic .junction"), channelTips: tip("#schematic .channel"),
      stationTips: tip("#schematic .station"), inflowTips: tip("#schematic .inflow"),
      heads: R.plots.heads.series.slice(1).map((s) => s.label),
      shownHeads: R.plots.heads.series.slice(1).filter((s) => s.show).map((s) => s.label),
      flows: R.plots.flows.series.slice(1).map((s) => s.label),
      stationHeads: R.plots.stationHeads.series.slice(1).map((s) => s.label),
      stationFlows: R.plots.stationFlows.series.slice(1).map((s) => s.label),
      weir: Array.from(R.plots.stationHeads.data[2]), headE: Array.from(R.plots.heads.data[6]),
      bend: Array.from(R.plots.stationHeads.data[1]),
      headA: Array.from(R.plots.heads.data[2]), headB: Array.from(R.plots.heads.data[3]),
      bendFlow: Array.from(R.plots.stationFlows.data[1]), flowC2: Array.from(R.plots.flows.data[2]),
      extremes: Array.from(document.querySelectorAll("#extremes-table tbody tr"),
                           (r) => [r.cells[0].textContent, r.cells[1].textContent]),
      balance: document.getElementById("balance").textContent,
      summary: document.getElementById("summary").textContent,
    };
  });
  // The sea is junction 1 inside; every output names it "SEA".
  assert.deepEqual(facts.labels, ["SEA", "A", "B", "C", "D", "E"]);
  assert.match(facts.junctionTips[2], /^Junction B \(Bend\): /);
  assert.match(facts.channelTips[1], /^Channel c2, junctions A-B: /);
  assert.deepEqual(facts.inflowTips, ["Input at junction E (Weir)"]);
  assert.deepEqual(facts.stationTips, ["Station Bend gauge: channel c2, 0.5 of the way from junction A to B",
                                       "Station Head weir: junction E (Weir)"]);
  assert.deepEqual(facts.heads, ["SEA Sea", "A Mouth reach", "B Bend", "C Ferry", "D Island", "E Weir"]);
  assert.deepEqual(facts.shownHeads, ["B Bend", "D Island"]);
  assert.equal(facts.flows[1], "c2 (A\u2013B)");
  assert.deepEqual(facts.stationHeads, ["Bend gauge", "Head weir"]);
  assert.deepEqual(facts.stationFlows, ["Bend gauge"]);
  // The stations' series are the junctions' and channels' own.
  assert.deepEqual(facts.weir, facts.headE);
  facts.bend.forEach((h, i) => assert.ok(Math.abs(h - (facts.headA[i] + facts.headB[i]) / 2) < 1e-6));
  assert.deepEqual(facts.bendFlow, facts.flowC2);
  assert.ok(facts.bendFlow.some((q) => q !== 0));
  assert.deepEqual(facts.extremes[1], ["c2", "A\u2013B"]);
  assert.match(facts.balance, /seaward boundary at junction SEA/);
  assert.match(facts.summary, /1 inflow and withdrawal of the model, 2 stations/);
  assert.deepEqual(problems, []);
  await page.close();
});

test("a large network's page: thinned series, a canvas schematic, within its size", async () => {
  // A delta of 20000 junctions and channels over 200 cycles, its first 200
  // junctions printed: every series at every cycle would be 40000 x 201
  // values, more than the page carries.
  const made = path.join(out, "large-DELTA.DAT");
  const gen = spawnSync("python3", [path.join(source, "bench/gen_delta.py"), made,
                                    "--junctions", "20000", "--cycles", "200", "--print"], { encoding: "utf8" });
  assert.equal(gen.status, 0, gen.stderr);
  const run = runDeck("large", "DELTA.DAT", fs.readFileSync(made, "latin1"), 0,
                      ["--max-junctions", "20000", "--max-channels", "20000"]);
  assert.equal(run.stderr, "");   // no warning that the page is over its size
  const bytes = fs.statSync(run.page).size;
  assert.ok(bytes <= 24 * 1024 * 1024, `page is ${bytes} bytes`);
  // Opening it takes what it takes on a busy machine: wait for the script, long.
  const { page, problems, loadMs } = await open(run.page, 300000);
  console.log(`large page: ${bytes} bytes, opened in ${loadMs} ms`);
  assert.deepEqual(problems, []);

  const facts = await page.evaluate(() => {
    const R = window.rivnetReport, S = R.data.series, J = R.data.junction;
    // Each kept junction's series has the extremes of that junction.
    const wrong = [];
    R.headJunctions.forEach((j, k) => {
      let lo = Infinity, hi = -Infinity;
      for (const v of R.head[k].slice(1)) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
      if (lo !== Math.fround(J.hmin[j - 1]) || hi !== Math.fround(J.hmax[j - 1])) wrong.push(j);
    });
    // The canvas: how much of it is drawn on.
    const c = document.getElementById("schematic-canvas");
    const px = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let inked = 0;
    for (let i = 0; i < px.length; i += 4) if (px[i] < 200 || px[i + 1] < 200) inked++;
    return {
      junctions: S.junctions, channels: S.channels, printList: R.data.print_list, wrong: wrong,
      inflow: R.data.inflow, withdrawal: R.data.withdrawal,
      headSeries: R.plots.heads.series.length - 1, flowSeries: R.plots.flows.series.length - 1,
      shownHeads: R.plots.heads.series.slice(1).filter((s) => s.show).length,
      points: R.plots.heads.data[0].length, boundary: R.plots.boundary.series.length - 1,
      note: document.getElementById("thinning-note").textContent,
      summary: document.getElementById("summary").textContent,
      svg: document.querySelectorAll("#schematic").length, inked: inked / (px.length / 4),
      rows: document.querySelectorAll("#extremes-table tbody tr").length,
      extremesNote: document.querySelector("#extremes .note").textContent,
    };
  });
  // The boundaries and the printed junctions kept, and of the others every k-th.
  const kept = new Set(facts.junctions);
  for (let j = 1; j <= 5; j++) assert.ok(kept.has(j), `boundary ${j}`);
  assert.equal(facts.printList.length, 200);
  for (const j of facts.printList) assert.ok(kept.has(j), `printed junction ${j}`);
  const m = facts.note.match(/series kept for (\d+) of the 20000 junctions and (\d+) of the 20000 channels.* every (\d+)th junction and channel/);
  assert.ok(m, facts.note);
  assert.equal(+m[1], facts.junctions.length);
  assert.equal(+m[2], facts.channels.length);
  assert.ok(facts.junctions.length < 20000 && facts.junctions.length > 1000, `${facts.junctions.length} junctions`);
  const chosen = new Set([1, 2, 3, 4, 5, ...facts.printList, ...facts.inflow, ...facts.withdrawal]);
  for (const j of facts.junctions) assert.ok(j % +m[3] === 0 || chosen.has(j), `junction ${j}`);
  assert.ok(facts.junctions.filter((j) => j % +m[3] === 0).length === Math.floor(20000 / +m[3]));
  assert.match(facts.summary, /series kept for \d+ of the 20000 junctions/);
  assert.deepEqual(facts.wrong, []);
  assert.equal(facts.headSeries, facts.junctions.length);
  assert.equal(facts.flowSeries, facts.channels.length);
  assert.equal(facts.shownHeads, 200);
  assert.equal(facts.points, 201);   // the starting state and every cycle
  assert.equal(facts.boundary, 5);
  // The schematic is a canvas, drawn on, not one black band: the channels
  // cover a part of it, not most of it.
  assert.equal(facts.svg, 0);
  assert.ok(facts.inked > 0.03 && facts.inked < 0.6, `inked ${facts.inked}`);
  assert.equal(facts.rows, 2000);
  assert.match(facts.extremesNote, /The 2000 channels of the largest \|velocity\| of the 20000 are listed/);
  await page.screenshot({ path: path.join(out, "report-large.png"), fullPage: false });

  // Zoom with the wheel about the pointer.
  const canvas = await page.$("#schematic-canvas");
  await canvas.scrollIntoView();
  const box = await canvas.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel({ deltaY: -200 });
  await page.waitForFunction(() => window.rivnetReport.schematic.scale() > 1.1);

  // Zoomed in on a junction kept among the others: its tooltip, and a click
  // that adds its head to the plot and another that takes it off.
  const j = facts.junctions.find((x) => x > 1000 && !facts.printList.includes(x));
  const k = facts.junctions.indexOf(j);
  const at = await page.evaluate((j) => {
    window.rivnetReport.schematic.centre(j, 64);
    return window.rivnetReport.schematic.place(j);
  }, j);
  const box2 = await canvas.boundingBox();
  await page.mouse.move(box2.x + at.x, box2.y + at.y);
  const tip = await page.$eval("#tip", (t) => ({ hidden: t.hidden, text: t.textContent }));
  assert.equal(tip.hidden, false);
  assert.match(tip.text, new RegExp(`^Junction ${j}: base .*tidal range \\d+\\.\\d{3} m`));
  const shown = () => page.evaluate((k) => window.rivnetReport.plots.heads.series[k + 1].show, k);
  assert.equal(await shown(), false);
  await page.mouse.click(box2.x + at.x, box2.y + at.y);
  assert.equal(await shown(), true);
  await page.mouse.click(box2.x + at.x, box2.y + at.y);
  assert.equal(await shown(), false);
  // A junction without a series of its own says so.
  const bare = [...Array(100).keys()].map((i) => j + 1 + i).find((x) => !kept.has(x));
  const at2 = await page.evaluate((b) => {
    window.rivnetReport.schematic.centre(b, 64);
    return window.rivnetReport.schematic.place(b);
  }, bare);
  await page.mouse.move(box2.x + at2.x, box2.y + at2.y);
  assert.match(await page.$eval("#tip", (t) => t.textContent), new RegExp(`^Junction ${bare}: .*no series of it kept`));
  await canvas.screenshot({ path: path.join(out, "report-large-zoomed.png") });
  assert.deepEqual(problems, []);
  await page.close();
});
