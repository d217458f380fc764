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
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, "../..");
const exe = process.env.RIVNET_EXE || path.join(source, "build", "rivnet");
const out = path.resolve(process.env.RIVNET_BROWSER_OUT || path.join(source, "build", "browser"));
const MAX_PAGE_BYTES = 2 * 1024 * 1024;
const MAX_LOAD_MS = 1000;

function findChromium() {
  const given = process.env.RIVNET_CHROMIUM || process.env.CHROME_PATH;
  if (given) return given;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome", "google-chrome-stable"]) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {}
    }
  }
  throw new Error("no Chromium on PATH; install it (bash scripts/deps.sh browser-tests) or set RIVNET_CHROMIUM");
}

// Runs the program on `deck` in a fresh folder under `out`, with a report.
function runDeck(name, deckName, deckText, expectStatus) {
  const dir = path.join(out, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, deckName), deckText);
  const r = spawnSync(exe, ["-q", "--report", "report.html", deckName], { cwd: dir, encoding: "utf8" });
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

let browser, profile;
const estuaryDeck = fs.readFileSync(path.join(source, "examples/estuary/ESTUARY.DAT"), "latin1");

before(async () => {
  fs.mkdirSync(out, { recursive: true });
  profile = fs.mkdtempSync(path.join(os.tmpdir(), "rivnet-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                `--user-data-dir=${profile}`, "--window-size=1100,900"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: findChromium(), headless: false, args,
                                     ignoreDefaultArgs: true, defaultViewport: { width: 1100, height: 900 } });
});

after(async () => {
  if (browser) await browser.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

// Opens `file` with every request but the page itself refused; returns the
// page, the problems seen (console errors, page errors, refused requests)
// and the time from navigation to the page's script being done.
async function open(file) {
  const page = await browser.newPage();
  const problems = [];
  const url = pathToFileURL(file).href;
  await page.setRequestInterception(true);
  page.on("request", (req) => {
    if (req.url() === url || req.url().startsWith("data:")) req.continue();
    else { problems.push("request: " + req.url()); req.abort(); }
  });
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  const t0 = Date.now();
  await page.goto(url, { waitUntil: "load" });
  await page.waitForFunction(() => document.documentElement.dataset.ready, { timeout: 10000 });
  const loadMs = Date.now() - t0;
  assert.equal(await page.evaluate(() => document.documentElement.dataset.ready), "yes");
  return { page, problems, loadMs };
}

test("the estuary example's page", async () => {
  const run = runDeck("estuary", "ESTUARY.DAT", estuaryDeck, 0);
  const bytes = fs.statSync(run.page).size;
  assert.ok(bytes <= MAX_PAGE_BYTES, `page is ${bytes} bytes`);
  const { page, problems, loadMs } = await open(run.page);
  assert.deepEqual(problems, []);
  assert.ok(loadMs < MAX_LOAD_MS, `loaded in ${loadMs} ms`);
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
  assert.deepEqual(facts.boundary, { series: 1, shown: 1, points: 4800 });
  assert.deepEqual(facts.heads, { series: 40, shown: 11, points: 4800 });   // the deck's print list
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
  // as the same 32-bit reals) are the extremes of its series, and every head printed on the listing is the page's value at
  // that cycle to the listing's three decimals.
  const exact = await page.evaluate(() => {
    const R = window.rivnetReport, J = R.data.junction;
    const bad = [];
    R.head.forEach((h, i) => {
      let lo = Infinity, hi = -Infinity;
      for (const v of h) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
      if (lo !== Math.fround(J.hmin[i]) || hi !== Math.fround(J.hmax[i])) bad.push(i + 1);
    });
    return { bad, heads: R.head.map((h) => Array.from(h)), first: R.data.first_cycle };
  });
  assert.deepEqual(exact.bad, []);
  const printed = listingHeads(run.listing);
  assert.equal(printed.length, 40 * 11);   // 40 printouts of the 11 print-list junctions
  for (const p of printed) {
    const v = exact.heads[p.junction - 1][p.cycle - exact.first];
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
  assert.equal(facts.points, 344);   // every cycle up to the stop
  assert.ok(Math.abs(facts.lastHour - 344 * 90 / 3600) < 1e-6);
  await page.screenshot({ path: path.join(out, "report-velocity-limit.png"), fullPage: true });
  await page.screenshot({ path: path.join(out, "report-velocity-limit-top.png"),
                          clip: { x: 0, y: 0, width: 1100, height: 1340 }, captureBeyondViewport: true });
  assert.deepEqual(problems, []);
  await page.close();
});
