// Opens a run report page in headless Chromium (as report.test.mjs does,
// every request but the page refused) and prints what it drew as one JSON
// line: whether its script finished, the time it took, the plots and their
// series and points, the schematic's kind, the thinning note, the
// water-quality section's map (its kind, states, how much of a canvas map
// is drawn on) when the page has one, the page's JavaScript heap, and any
// problem seen. For the benchmarks (bench/
// report_bench.py); asserts nothing.
//
//   node tests/browser/open_page.mjs PAGE.html [SCREENSHOT.png]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const file = path.resolve(process.argv[2]);
const shot = process.argv[3];
const chromium = process.env.RIVNET_CHROMIUM ||
  ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((p) => fs.existsSync(p));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "rivnet-open-"));
const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
              `--user-data-dir=${profile}`, "--window-size=1100,900"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: chromium, headless: false, args, ignoreDefaultArgs: true,
                                         defaultViewport: { width: 1100, height: 900 }, protocolTimeout: 900000 });
try {
  const page = await browser.newPage();
  const problems = [];
  const url = pathToFileURL(file).href;
  await page.setRequestInterception(true);
  page.on("request", (r) => (r.url() === url || r.url().startsWith("data:") ? r.continue() : r.abort()));
  page.on("console", (m) => { if (m.type() === "error") problems.push(m.text()); });
  page.on("pageerror", (e) => problems.push(e.message));
  const t0 = Date.now();
  await page.goto(url, { waitUntil: "load", timeout: 900000 });
  await page.waitForFunction(() => document.documentElement.dataset.ready, { timeout: 900000, polling: 200 });
  const openMs = Date.now() - t0;
  if (await page.$("#rivnet-quality"))
    await page.waitForFunction(() => document.documentElement.dataset.quality, { timeout: 900000, polling: 200 });
  const qualityMs = Date.now() - t0;
  const facts = await page.evaluate(() => {
    const R = window.rivnetReport || { plots: {} };
    const plot = (p) => p && { series: p.series.length - 1, points: p.data[0].length };
    const note = document.getElementById("thinning-note");
    const error = document.querySelector(".page-error");
    return {
      ready: document.documentElement.dataset.ready,
      error: error ? error.textContent : null,
      plots: document.querySelectorAll(".uplot").length,
      heads: plot(R.plots.heads), flows: plot(R.plots.flows),
      schematic: document.getElementById("schematic-canvas") ? "canvas" : document.getElementById("schematic") ? "svg" : null,
      schematicDrawMs: R.schematic ? R.schematic.drawMs : null,
      note: note ? note.textContent : null,
      quality: (() => {
        if (!document.getElementById("rivnet-quality")) return null;
        const Q = R.quality, c = document.getElementById("quality-canvas");
        let inked = null;
        if (c) {
          const px = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
          inked = 0;
          for (let i = 0; i < px.length; i += 4) if (px[i] < 200 || px[i + 1] < 200) inked++;
          inked /= px.length / 4;
        }
        return { state: document.documentElement.dataset.quality, map: c ? "canvas" : "svg",
                 states: Q ? Q.data.map.cycle.length : null, inked };
      })(),
    };
  });
  const m = await page.metrics();
  if (shot) await page.screenshot({ path: shot, fullPage: false });
  console.log(JSON.stringify({ openMs, qualityMs, ...facts, heapMB: m.JSHeapUsedSize / 1048576, problems }));
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
