// The report page of a run with water quality in a real browser
// (browser.mjs): the estuary's and the Delta's pages with --quality, their
// map, its time slider, the stations' series and the profile along the
// channels, checked against the quality run's own files.
//
//   RIVNET_EXE=build/rivnet RIVNET_BROWSER_OUT=build/browser node --test quality.test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { source, exe, out, MAX_PAGE_BYTES, estuaryDeck, open, useBrowser } from "./browser.mjs";

useBrowser();

test("the page of a run with water quality: the map, its time slider, the stations and the profile", async () => {
  const dir = path.join(out, "quality");
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, "ESTUARY.DAT"), estuaryDeck);
  fs.writeFileSync(path.join(dir, "salt.toml"), [
    'scheme = "limited"', "[dispersion]", "default = 30.0",
    "[[constituents]]", 'name = "salinity"', "initial = 0.1", "inflow = 0.1",
    "[[constituents]]", 'name = "dye"', 'kind = "decaying"', "decay = 0.5",
    "[[sea]]", "junction = 1", "salinity = 30.0", "[[inflows]]", "junction = 31", "dye = 100.0",
    "[output]", 'csv = "csv"', ""].join("\n"));
  const r = spawnSync(exe, ["-q", "--quality", "salt.toml", "--report", "report.html", "ESTUARY.DAT"],
                      { cwd: dir, encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  const file = path.join(dir, "report.html");
  const bytes = fs.statSync(file).size;
  assert.ok(bytes <= MAX_PAGE_BYTES, `page is ${bytes} bytes`);
  // The quality run's own concentrations (csv/NAME.csv): cycle -> values as 32-bit reals.
  const csv = (name) => new Map(fs.readFileSync(path.join(dir, "csv", name + ".csv"), "utf8").trim().split("\n").slice(1)
    .map((l) => l.split(",")).map((c) => [+c[1], c.slice(2).map((v) => Math.fround(+v))]));
  const salt = csv("salinity"), dye = csv("dye");

  const { page, problems } = await open(file);
  assert.deepEqual(problems, []);
  await page.waitForFunction(() => document.documentElement.dataset.quality, { timeout: 10000 });
  assert.equal(await page.evaluate(() => document.documentElement.dataset.quality), "yes");
  const look = () => page.evaluate(() => {
    const Q = window.rivnetReport.quality;
    const dots = Array.from(document.querySelectorAll("#quality-map circle"));
    return {
      frame: Q.state.frame, frames: Q.data.map.cycle.length, cycle: Q.data.map.cycle[Q.state.frame],
      constituent: document.getElementById("quality-constituent").value,
      fills: dots.map((d) => d.getAttribute("fill")), titles: dots.map((d) => d.textContent),
      lines: document.querySelectorAll("#quality-map line").length,
      time: document.getElementById("quality-time-label").textContent,
      stations: Q.plots.stations.series.slice(1).map((s) => s.label),
      stationData: Q.plots.stations.data.map((a) => Array.from(a)),
      stationCycles: Q.data.stations.cycle,
      profileKm: Array.from(Q.plots.profile.data[0]), profileNow: Array.from(Q.plots.profile.data[1]),
      path: Q.state.path.junctions,
    };
  });
  const last = await look();
  // Salinity first, at the run's last quality state; every junction and channel drawn.
  assert.equal(last.constituent, "0");
  assert.equal(last.fills.length, 40);
  assert.equal(last.lines, 44);
  assert.equal(last.frame, last.frames - 1);
  assert.equal(last.cycle, 4800);
  // The map shows the quality run's own values.
  const saltEnd = salt.get(4800);
  last.titles.forEach((t, j) => assert.equal(t, `Junction ${j + 1}: salinity ${saltEnd[j].toPrecision(4)} 1e-3`));
  // The stations are the print list's junctions; their series are the quality run's, every state.
  assert.equal(last.stations.length, 11);
  assert.equal(last.stationCycles.length, salt.size);
  const first = +last.stations[0].split(" ")[0];
  last.stationCycles.forEach((c, i) => assert.equal(last.stationData[1][i], salt.get(c)[first - 1]));
  // The profile runs from the sea (junction 1) to the farthest junction, salt falling landward.
  assert.equal(last.path[0], 1);
  assert.equal(last.profileKm[0], 0);
  last.profileKm.slice(1).forEach((d, i) => assert.ok(d > last.profileKm[i]));
  last.path.forEach((j, i) => assert.equal(last.profileNow[i], saltEnd[j - 1]));
  assert.ok(last.profileNow[0] > 10 * last.profileNow[last.profileNow.length - 1]);

  // The slider: the first state (fresh water everywhere but at the sea), then a middle one.
  await page.evaluate(() => {
    const s = document.getElementById("quality-time");
    s.value = 0;
    s.dispatchEvent(new Event("input"));
  });
  const start = await look();
  assert.equal(start.frame, 0);
  assert.equal(start.cycle, 0);
  assert.notDeepEqual(start.fills, last.fills);
  assert.notEqual(start.time, last.time);
  assert.match(start.time, /^day 1 00:00 \(cycle 0\)$/);
  start.path.forEach((j, i) => assert.equal(start.profileNow[i], salt.get(0)[j - 1]));
  await page.evaluate(() => window.rivnetReport.quality.setFrame(60));
  const middle = await look();
  assert.equal(middle.cycle, 2400);
  middle.titles.forEach((t, j) => assert.equal(t, `Junction ${j + 1}: salinity ${salt.get(2400)[j].toPrecision(4)} 1e-3`));

  // Another constituent and another end of the profile.
  await page.evaluate(() => {
    const s = document.getElementById("quality-constituent");
    s.value = 1;
    s.dispatchEvent(new Event("change"));
    window.rivnetReport.quality.setEnd(31);
  });
  const other = await look();
  assert.equal(other.path[0], 1);
  assert.equal(other.path[other.path.length - 1], 31);
  other.titles.forEach((t, j) => assert.equal(t, `Junction ${j + 1}: dye ${dye.get(2400)[j].toPrecision(4)} 1`));
  other.path.forEach((j, i) => assert.equal(other.profileNow[i], dye.get(2400)[j - 1]));
  await page.evaluate(() => document.getElementById("quality").scrollIntoView());
  await page.screenshot({ path: path.join(out, "report-quality.png"), fullPage: false });
  assert.deepEqual(problems, []);
  await page.close();
});

test("the Delta's quality page: salt along the channels from Martinez to Rio Vista", async () => {
  const dir = path.join(out, "quality-delta");
  fs.rmSync(dir, { recursive: true, force: true });
  fs.cpSync(path.join(source, "examples/delta"), dir, { recursive: true });
  let m = fs.readFileSync(path.join(dir, "delta.toml"), "utf8");
  for (const [a, b] of [["end = [31, 0, 0]", "end = [4, 0, 0]"], ["cycles = 43200", "cycles = 4320"],
                        ["[network]", "[summary]\noption = 1\nstart = [1, 0, 0]\nperiod = 24\nnodyn = 15\nnskip = 5\n\n[network]"]]) {
    assert.ok(m.includes(a), a);
    m = m.replace(a, b);
  }
  fs.writeFileSync(path.join(dir, "d.toml"), m);
  fs.writeFileSync(path.join(dir, "salt.toml"), ['scheme = "limited"', "[dispersion]", "default = 100.0",
    "[[constituents]]", 'name = "salinity"', "initial = 0.1", "inflow = 0.1", "[[constituents]]", 'name = "age"',
    "[[sea]]", 'junction = "361"', "salinity = 30.0", ""].join("\n"));
  const r = spawnSync(exe, ["-q", "--quality", "salt.toml", "--report", "report.html", "run", "d.toml"],
                      { cwd: dir, encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  const file = path.join(dir, "report.html");
  const { page, problems } = await open(file);
  assert.deepEqual(problems, []);
  await page.waitForFunction(() => document.documentElement.dataset.quality, { timeout: 10000 });
  assert.equal(await page.evaluate(() => document.documentElement.dataset.quality), "yes");
  await page.evaluate(() => window.rivnetReport.quality.setEndStation("Rio Vista"));
  const facts = await page.evaluate(() => {
    const Q = window.rivnetReport.quality, D = window.rivnetReport.data;
    return {
      dots: document.querySelectorAll("#quality-map circle").length,
      lines: document.querySelectorAll("#quality-map line").length,
      stations: Q.plots.stations.series.slice(1).map((s) => s.label),
      from: document.getElementById("quality-from").selectedOptions[0].textContent,
      path: Q.state.path.junctions.map((j) => D.names.junction_id[j - 1]),
      km: Array.from(Q.plots.profile.data[0]), now: Array.from(Q.plots.profile.data[1]),
      lo: Array.from(Q.plots.profile.data[2]), hi: Array.from(Q.plots.profile.data[3]),
      note: document.getElementById("quality-profile-note").textContent,
      frames: Q.data.map.cycle, states: Q.data.stations.cycle.length,
    };
  });
  assert.equal(facts.dots, 440);
  assert.equal(facts.lines, 535);
  assert.equal(facts.stations.length, 17);
  assert.equal(facts.stations[4], "Rio Vista");
  assert.equal(facts.from, "361");
  // From Martinez up the Sacramento to Rio Vista (channel 430's nearer end): some 40 km along the channels.
  assert.equal(facts.path[0], "361");
  assert.match(facts.note, /^From junction 361 to junction \S+: \d+ junctions, \d+\.\d\d km along the channels\.$/);
  const km = facts.km[facts.km.length - 1];
  assert.ok(km > 25 && km < 60, `${km} km`);
  // The sea's salt at Martinez, fresher up the river; the range holds the value of the time chosen.
  assert.ok(facts.now[0] > 20 && facts.now[facts.now.length - 1] < facts.now[0] / 2, facts.now.join(" "));
  facts.now.forEach((v, i) => assert.ok(facts.lo[i] <= v && v <= facts.hi[i]));
  // Three days of 15-minute steps: every state in the series, a bounded number on the map.
  assert.equal(facts.states, 289);
  assert.ok(facts.frames.length <= 200 && facts.frames.length > 100, facts.frames.length);
  assert.equal(facts.frames[0], 0);
  assert.equal(facts.frames[facts.frames.length - 1], 4320);
  const bytes = fs.statSync(file).size;
  console.log(`Delta quality page: ${bytes} bytes`);
  await page.evaluate(() => document.getElementById("quality").scrollIntoView());
  await page.screenshot({ path: path.join(out, "report-quality-delta.png"), fullPage: false });
  assert.deepEqual(problems, []);
  await page.close();
});

test("a large network's quality map: on a canvas, coloured, moved by the slider, its tooltips the run's values", async () => {
  // A delta of 6000 junctions: past the size at which the schematic is a
  // canvas, so the quality map is one too.
  const dir = path.join(out, "quality-large");
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const gen = spawnSync("python3", [path.join(source, "bench/gen_delta.py"), path.join(dir, "DELTA.DAT"),
                                    "--junctions", "6000", "--cycles", "400", "--print"], { encoding: "utf8" });
  assert.equal(gen.status, 0, gen.stderr);
  const toml = ['scheme = "limited"', "[dispersion]", "default = 300.0",
                "[[constituents]]", 'name = "salinity"', "initial = 0.1", "inflow = 0.1"];
  for (let j = 1; j <= 5; j++) toml.push("[[sea]]", `junction = ${j}`, "salinity = 30.0");
  toml.push("[output]", 'csv = "csv"', "");
  fs.writeFileSync(path.join(dir, "salt.toml"), toml.join("\n"));
  const r = spawnSync(exe, ["-q", "--max-junctions", "6000", "--max-channels", "6000", "--quality", "salt.toml",
                            "--report", "report.html", "DELTA.DAT"], { cwd: dir, encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stderr, "");   // no warning that the page is over its size
  const file = path.join(dir, "report.html");
  assert.ok(fs.statSync(file).size <= 24 * 1024 * 1024);
  const rows = fs.readFileSync(path.join(dir, "csv", "salinity.csv"), "utf8").trim().split("\n").slice(1)
    .map((l) => l.split(","));
  const salt = new Map(rows.map((c) => [+c[1], c.slice(2).map((v) => Math.fround(+v))]));

  // Opening it takes what it takes on a busy machine: wait for the script, long.
  const { page, problems } = await open(file, 300000);
  await page.waitForFunction(() => document.documentElement.dataset.quality, { timeout: 300000 });
  assert.equal(await page.evaluate(() => document.documentElement.dataset.quality), "yes");
  const look = () => page.evaluate(() => {
    const Q = window.rivnetReport.quality, c = document.getElementById("quality-canvas");
    const px = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let inked = 0;
    const colours = new Set();
    for (let i = 0; i < px.length; i += 4)
      if (px[i] < 200 || px[i + 1] < 200) { inked++; colours.add((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]); }
    return { frame: Q.state.frame, frames: Q.data.map.cycle.length, cycles: Q.data.map.cycle,
             svg: document.querySelectorAll("#quality-map svg, #quality-map circle").length,
             inked: inked / (px.length / 4), colours: colours.size, image: c.toDataURL(),
             time: document.getElementById("quality-time-label").textContent };
  });
  const last = await look();
  // No SVG map: a canvas, drawn on in many colours, at the run's last state.
  assert.equal(last.svg, 0);
  assert.ok(last.inked > 0.02, `inked ${last.inked}`);
  assert.ok(last.colours > 20, `${last.colours} colours`);
  assert.equal(last.frame, last.frames - 1);
  assert.equal(last.cycles[last.frames - 1], 400);
  assert.ok(last.frames >= 3);
  // The slider: the first state looks otherwise.
  await page.evaluate(() => window.rivnetReport.quality.setFrame(0));
  const start = await look();
  assert.equal(start.frame, 0);
  assert.match(start.time, /\(cycle 0\)$/);
  assert.notEqual(start.image, last.image);

  await page.evaluate(() => document.getElementById("quality").scrollIntoView());
  await page.screenshot({ path: path.join(out, "report-quality-large-all.png"), fullPage: false });

  // A tooltip at a middle state: the junction (not a sea boundary) of the
  // most salt then, zoomed in on, gives the quality run's own value.
  const mid = last.cycles[1];
  const values = salt.get(mid);
  let j = 6;
  for (let k = 6; k <= values.length; k++) if (values[k - 1] > values[j - 1]) j = k;
  assert.ok(values[j - 1] > 0.2, `${values[j - 1]}`);
  await page.evaluate((jj) => {
    const Q = window.rivnetReport.quality;
    Q.setFrame(1);
    document.getElementById("quality-canvas").scrollIntoView();
    Q.view.centre(jj, 64);
  }, j);
  const canvas = await page.$("#quality-canvas");
  const box = await canvas.boundingBox();
  const at = await page.evaluate((jj) => window.rivnetReport.quality.view.place(jj), j);
  await page.mouse.move(box.x + at.x, box.y + at.y);
  const tip = await page.evaluate(() => {
    const t = document.getElementById("tip");
    return t.hidden ? null : t.textContent;
  });
  assert.equal(tip, `Junction ${j}: salinity ${values[j - 1].toPrecision(4)} 1e-3`);
  // A click there makes it the profile's end.
  await page.mouse.click(box.x + at.x, box.y + at.y);
  const end = await page.evaluate(() => window.rivnetReport.quality.state.path.junctions.slice(-1)[0]);
  assert.equal(end, j);
  await canvas.screenshot({ path: path.join(out, "report-quality-large.png") });
  assert.deepEqual(problems, []);
  await page.close();
});
