// What the browser tests share: where the program, the sources and the
// outputs are, headless Chromium (the installed one, found on PATH or
// through RIVNET_CHROMIUM) driven by puppeteer-core, and the opening of a
// page with every request other than the page itself refused.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const source = path.resolve(here, "../..");
export const exe = process.env.RIVNET_EXE || path.join(source, "build", "rivnet");
export const out = path.resolve(process.env.RIVNET_BROWSER_OUT || path.join(source, "build", "browser"));
export const MAX_PAGE_BYTES = 2 * 1024 * 1024;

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

let browser, profile;
export const estuaryDeck = fs.readFileSync(path.join(source, "examples/estuary/ESTUARY.DAT"), "latin1");

// Starts Chromium before a test file's tests and closes it after them.
export function useBrowser() {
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
}

// Opens `file` with every request but the page itself refused; returns the
// page, the problems seen (console errors, page errors, refused requests)
// and the time from navigation to the page's script being done.
export async function open(file, readyMs = 10000) {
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
  await page.waitForFunction(() => document.documentElement.dataset.ready, { timeout: readyMs });
  const loadMs = Date.now() - t0;
  assert.equal(await page.evaluate(() => document.documentElement.dataset.ready), "yes");
  return { page, problems, loadMs };
}

