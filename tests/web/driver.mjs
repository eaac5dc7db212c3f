// SPDX-License-Identifier: MIT
// Drives the web page in one browser for web_test.cpp, one command a line on
// standard input, one answer a line on standard output: "ok ..." or
// "error ...". Usage: node driver.mjs chromium|firefox PAGE
//
// Every wait is on the page's own progress: a key is done once a listener of
// ours, which runs after the page's own, has seen it and two animation frames
// have passed, so that any frame the key asked for is drawn; a menu once it
// shows or hides; a frame once the canvas's frame count moves.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

const [browserName, pagePath] = process.argv.slice(2);

// The browsers of Debian's archive. Chromium draws WebGL headless on
// SwiftShader; Firefox only headed, on an Xvfb server.
const browsers = {
  chromium: {
    browser: 'chrome',
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--enable-unsafe-swiftshader', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-quic', '--no-default-browser-check',
      ...(process.getuid() === 0 ? ['--no-sandbox'] : [])],
  },
  firefox: {
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    headless: false,
    extraPrefsFirefox: { 'webgl.force-enabled': true, 'browser.shell.checkDefaultBrowser': false },
  },
};

// A PNG of 8-bit RGB or RGBA, as browsers write screenshots, as a binary
// PPM: the colours without alpha.
function pngToPpm(png) {
  const chunks = [];
  let width = 0, height = 0, type = 0;
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const name = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (name === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      type = data[9];
      if (data[8] !== 8 || (type !== 2 && type !== 6) || data[12] !== 0)
        throw new Error(`a PNG of depth ${data[8]}, colour type ${type}, interlace ${data[12]}`);
    } else if (name === 'IDAT') {
      chunks.push(data);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks));
  const channels = type === 6 ? 4 : 3, stride = width * channels;
  const rows = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = value & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) rows.copy(rgb, i * 3, i * channels, i * channels + 3);
  return Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), rgb]);
}

// A headed browser gets an X server of its own, apart from the X11 build's,
// which it would otherwise cover; the server names its display once it
// accepts connections.
async function ownDisplay() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '800x600x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  let number = '';
  for await (const chunk of server.stdio[3]) {
    number += chunk;
    if (number.includes('\n')) break;
  }
  if (!number.trim()) throw new Error('Xvfb ended without a display');
  return { server, name: `:${number.trim()}` };
}

const display = browsers[browserName].headless ? null : await ownDisplay();
const profile = mkdtempSync(join(tmpdir(), 'quendal-web-'));
const browser = await puppeteer.launch({
  ...browsers[browserName],
  env: { ...process.env, ...(display ? { DISPLAY: display.name } : {}) },
  userDataDir: profile,
  defaultViewport: { width: 600, height: 560 },
  protocolTimeout: 0,
});
const page = await browser.newPage();
const frames = () => page.$eval('#canvas', (c) => Number(c.dataset.frames || 0));
const afterTwoFrames = () => page.evaluate(() => new Promise((done) =>
  requestAnimationFrame(() => requestAnimationFrame(() => done()))));

// Sees every key after the page has handled it.
async function countKeys() {
  await page.evaluate(() => {
    window.keysSeen = 0;
    window.addEventListener('keydown', () => { window.keysSeen++; });
  });
}

async function press(name) {
  const seen = await page.evaluate(() => window.keysSeen);
  await page.keyboard.press(name);
  await page.waitForFunction((n) => window.keysSeen > n, { polling: 'raf', timeout: 0 }, seen);
  await afterTwoFrames();
}

// A tab's viewport, and its device pixel ratio where one is given. Over
// WebDriver BiDi, Puppeteer's setViewport also overrides the screen's
// orientation, a command that Debian 12's Firefox ESR 140 does not know; the
// viewport command alone is what these pages need.
async function setViewport(tab, width, height, ratio) {
  if (browserName === 'firefox') {
    await tab.mainFrame().browsingContext.setViewport({
      viewport: { width, height }, devicePixelRatio: ratio ?? null,
    });
  } else {
    await tab.setViewport({ width, height, deviceScaleFactor: ratio ?? 1 });
  }
}

const menuItems = () => page.$$eval('[role=menu] > [role=menuitem]', (items) =>
  items.map((item) => item.textContent));
const menuShown = (shown) => page.waitForFunction((want) => {
  const menu = document.querySelector('[role=menu]');
  return menu !== null && (menu.offsetParent !== null || getComputedStyle(menu).display !== 'none') === want;
}, { polling: 'raf', timeout: 0 }, shown);

const commands = {
  // The browser's version, once the page has drawn its first frame.
  async open() {
    await page.goto(`file://${pagePath}`);
    await page.waitForFunction(() => Number(document.getElementById('canvas').dataset.frames) > 0,
      { polling: 'raf', timeout: 0 });
    await countKeys();
    await afterTwoFrames();
    return `${await browser.version()} title=${encodeURIComponent(await page.title())}`;
  },
  // The keys pressed, each by its KeyboardEvent.key or code name; the frames
  // drawn so far.
  async keys(...names) {
    for (const name of names) await press(name === 'Space' ? ' ' : name);
    return `${await frames()}`;
  },
  // The right button on the canvas at x, y: the menu's entries, each with
  // its role, once it shows.
  async menu(x, y) {
    const box = await (await page.$('#canvas')).boundingBox();
    await page.mouse.click(box.x + Number(x), box.y + Number(y), { button: 'right' });
    await menuShown(true);
    return (await menuItems()).map(encodeURIComponent).join(' ');
  },
  // Clicks the entry given, counting from 0, then waits for the menu to go
  // and for the frame it asks for, or for the end of the program.
  async choose(index) {
    const before = await frames();
    const items = await page.$$('[role=menu] > [role=menuitem]');
    await items[Number(index)].click();
    await menuShown(false);
    await page.waitForFunction((n) => Number(document.getElementById('canvas').dataset.frames) > n ||
      /exit status/.test(document.getElementById('status').textContent),
    { polling: 'raf', timeout: 0 }, before);
    await afterTwoFrames();
    return `${await frames()}`;
  },
  // The canvas as the screen shows it, as a PPM file.
  async frame(path) {
    const png = await (await page.$('#canvas')).screenshot({ type: 'png' });
    writeFileSync(path, pngToPpm(Buffer.from(png)));
    return path;
  },
  // An element's text, into a file.
  async text(selector, path) {
    writeFileSync(path, await page.$eval(selector, (e) => e.textContent));
    return path;
  },
  // The WebGL context lost, then given back; done once the page has drawn
  // a frame with it.
  async lose() {
    const before = await frames();
    await page.evaluate(() => new Promise((done) => {
      const canvas = document.getElementById('canvas');
      const lose = canvas.getContext('webgl2').getExtension('WEBGL_lose_context');
      canvas.addEventListener('webglcontextlost', () => setTimeout(() => lose.restoreContext(), 0), { once: true });
      canvas.addEventListener('webglcontextrestored', () => done(), { once: true });
      lose.loseContext();
    }));
    await page.waitForFunction((n) => Number(document.getElementById('canvas').dataset.frames) > n,
      { polling: 'raf', timeout: 0 }, before);
    await afterTwoFrames();
    return `${await frames()}`;
  },
  // The page again, in a second tab whose device has the pixel ratio given:
  // the canvas's size in device pixels and in CSS pixels once it has drawn.
  async scaled(ratio) {
    const tab = await browser.newPage();
    await setViewport(tab, 600, 560, Number(ratio));
    await tab.goto(`file://${pagePath}`);
    await tab.waitForFunction(() => Number(document.getElementById('canvas').dataset.frames) > 0,
      { polling: 'raf', timeout: 0 });
    const size = await tab.$eval('#canvas', (c) => `${c.width} ${c.height} ${c.clientWidth} ${c.clientHeight}`);
    await tab.close();
    await page.bringToFront();
    return size;
  },
  // For scripts/bench: the time of a frame in a window of the size given, in
  // device pixels: the median, over the count of runs given, of the mean of
  // five frames drawn at once, each ended by reading a pixel back, which
  // waits for WebGL to finish. Five, because Firefox's clock ticks in
  // milliseconds.
  async bench(width, height, count) {
    await setViewport(page, Number(width) + 100, Number(height) + 100);
    await page.$eval('#canvas', (c, w, h) => {
      c.style.width = `${w / devicePixelRatio}px`;
      c.style.height = `${h / devicePixelRatio}px`;
    }, Number(width), Number(height));
    await page.waitForFunction((w, h) => {
      const c = document.getElementById('canvas');
      return c.width === w && c.height === h;
    }, { polling: 'raf', timeout: 0 }, Number(width), Number(height));
    await afterTwoFrames();
    return page.evaluate((n) => {
      const gl = document.getElementById('canvas').getContext('webgl2');
      const pixel = new Uint8Array(4), times = [], run = 5;
      for (let i = 0; i < n; i++) {
        const start = performance.now();
        for (let k = 0; k < run; k++) {
          Module._quendalDisplay();
          gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
        }
        times.push((performance.now() - start) / run);
      }
      times.sort((a, b) => a - b);
      return times[Math.floor(n / 2)].toFixed(2);
    }, Number(count));
  },
  // For scripts/bench: the median, over the count of loads given, of the
  // time from the navigation's start to the page's first frame, as an
  // observer of the canvas's frame count sees it drawn.
  async firstframe(count) {
    const times = [];
    for (let i = 0; i < Number(count); i++) {
      const tab = await browser.newPage();
      await tab.evaluateOnNewDocument(() => {
        new MutationObserver((changes, observer) => {
          const c = document.getElementById('canvas');
          if (c && c.dataset.frames) {
            window.firstFrameMs = performance.now();
            observer.disconnect();
          }
        }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-frames'] });
      });
      await tab.goto(`file://${pagePath}`);
      await tab.waitForFunction(() => window.firstFrameMs !== undefined, { polling: 'raf', timeout: 0 });
      times.push(await tab.evaluate(() => window.firstFrameMs));
      await tab.close();
    }
    await page.bringToFront();
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)].toFixed(1);
  },
};

const lines = createInterface({ input: process.stdin });
try {
  for await (const line of lines) {
    const [name, ...args] = line.trim().split(/\s+/);
    if (name === 'quit') break;
    try {
      if (!commands[name]) throw new Error(`no command ${name}`);
      process.stdout.write(`ok ${await commands[name](...args)}\n`);
    } catch (e) {
      process.stdout.write(`error ${String(e.message || e).split('\n')[0]}\n`);
    }
  }
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
  if (display) display.server.kill();
}
