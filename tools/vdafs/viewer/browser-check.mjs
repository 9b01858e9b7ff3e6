// Opens a page of `vdafs view` in headless Chromium and reports, as one JSON
// line, what a person would see: the errors the page logged, any request
// it tried to make, the share of the canvas a screenshot shows in the face
// colour, and the name shown after clicking the middle of a face.
// --screenshot saves the whole page as a person sees it, at the end.
//
//   node browser-check.mjs CHROMIUM PAGE.html [--face NAME] [--screenshot OUT.png] [--size WxH]
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { writeFileSync } from 'node:fs';
const require = createRequire(import.meta.url);
const puppeteer = require('puppeteer-core');

const [chromium, page_path, ...rest] = process.argv.slice(2);
const option = (name) => {
  const at = rest.indexOf(name);
  return at >= 0 ? rest[at + 1] : undefined;
};
const [width, height] = (option('--size') || '1000x700').split('x').map(Number);
const face = option('--face');
const screenshot = option('--screenshot');

const args = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
  '--disable-dev-shm-usage', `--window-size=${width},${height}`];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, args, headless: true,
  defaultViewport: { width, height, deviceScaleFactor: 1 } });
const result = { errors: [], requests: [] };
try {
  const page = await browser.newPage();
  page.on('console', (m) => { if (m.type() === 'error') result.errors.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => result.errors.push(`page: ${e.message}`));
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    const url = r.url();
    if (url.startsWith('data:') || url === pathToFileURL(page_path).href) return r.continue();
    result.requests.push(url);
    r.abort();
  });
  const started = Date.now();
  await page.goto(pathToFileURL(page_path).href, { waitUntil: 'load', timeout: 120000 });
  await page.waitForFunction(() => (window.vdaView && window.vdaView.ready) || document.getElementById('status').textContent.startsWith('the part could not'), { timeout: 120000 });
  result.open_ms = Date.now() - started;
  result.entities = await page.evaluate(() => (window.vdaView ? window.vdaView.entities : 0));
  result.status = await page.evaluate(() => document.getElementById('status').textContent);

  // The share of the canvas in the face colour, read from a real screenshot:
  // a pixel counts when its colour points the way the face colour does
  // (lighting scales it) and it is no grey.
  const canvas = await page.$('#view canvas');
  const png = await canvas.screenshot({ encoding: 'base64' });
  result.face_share = await page.evaluate(async (data, rgb) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const c = document.createElement('canvas');
    c.width = image.width;
    c.height = image.height;
    const g = c.getContext('2d');
    g.drawImage(image, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    const want = [parseInt(rgb.slice(1, 3), 16), parseInt(rgb.slice(3, 5), 16), parseInt(rgb.slice(5, 7), 16)];
    const wl = Math.hypot(...want);
    let hits = 0;
    for (let k = 0; k < px.length; k += 4) {
      const r = px[k], gg = px[k + 1], b = px[k + 2];
      const l = Math.hypot(r, gg, b);
      if (!l || Math.max(r, gg, b) - Math.min(r, gg, b) < 40) continue;
      if ((r * want[0] + gg * want[1] + b * want[2]) / (l * wl) > 0.97) ++hits;
    }
    return hits / (px.length / 4);
  }, png, '#c0392b');

  if (face) {
    const at = await page.evaluate((name) => window.vdaView && window.vdaView.screenPointOf(name), face);
    if (at) {
      await page.mouse.move(at.x, at.y);
      result.hover = await page.evaluate(() => document.getElementById('hover').textContent);
      await page.mouse.click(at.x, at.y);
      result.clicked = await page.evaluate(() => ({
        name: document.getElementById('selected-name').textContent,
        keyword: document.getElementById('selected-keyword').textContent,
        values: document.getElementById('selected-values').textContent,
      }));
    }
  }
  if (screenshot) await page.screenshot({ path: screenshot });
} catch (e) {
  result.errors.push(`driver: ${e.message}`);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
