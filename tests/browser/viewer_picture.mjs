// The README's picture of the live viewer (`make docs`): the example
// aircraft's panel at zoom 1 with its mouse areas outlined, the variables
// the gauges read, the power bus and the key events of a few clicks, the
// whole of the page's content and nothing more. The viewer runs with a
// registry file and power bus of its own, so the user's are left alone.
//
// usage: node viewer_picture.mjs PANELHOST MODULE_FOLDER PANEL.cfg OUT.png
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startViewer } from './start_viewer.mjs';

const [panelhost, modules, panelFile, out] = process.argv.slice(2);
const scratch = mkdtempSync(join(tmpdir(), 'viewer-picture-'));
const { viewer, url } = await startViewer(panelhost, ['--panel', panelFile, '--gauges', modules, '--read-only'],
  { ...process.env, ORIM_REGISTRY_FILE: join(scratch, 'registry'), ORIM_SHM_PREFIX: `viewer_picture_${process.pid}_` });
const set = (name, value) => fetch(url + 'api/set', {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name, value }) });

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1060, height: 800 } });
  await page.goto(url);
  await page.locator('#panel').waitFor();
  for (const [name, value] of [['airspeed_knots', 132], ['fuel_quantity_1', 3600000], ['fuel_quantity_2', 2300000],
                               ['com_active', 0x1800], ['nav_active', 0x1130], ['nav_flags', 0], ['nav_to_from', 1],
                               ['nav_obs', 45], ['nav_deviation', 30]])
    await set(name, value);
  await page.locator('#zoom').selectOption('1');
  await page.locator('#areas').check();
  // Tune the radio on the panel: the COM knob twice, the NAV knob once.
  for (const [x, y] of [[299.5, 417], [299.5, 417], [585.5, 417]]) {
    await page.locator('#panel').click({ position: { x, y } });
    await page.waitForTimeout(150);
  }
  // The pointer on the COM knob: its design coordinates and area show.
  const at = await page.locator('#panel').boundingBox();
  await page.mouse.move(at.x + 299.5, at.y + 417);
  await page.waitForTimeout(1200);
  // The page's content, framed: its own width and height.
  const size = await page.evaluate(() => ({ width: document.documentElement.scrollWidth,
                                            height: document.documentElement.scrollHeight }));
  await page.setViewportSize({ width: size.width, height: size.height });
  await page.waitForTimeout(300);
  await page.screenshot({ path: out, fullPage: true });
  console.log(`wrote ${out} (${size.width} x ${size.height})`);
} finally {
  await browser.close();
  // The radio keeps its frequencies as it ends: its registry file goes after.
  const ended = new Promise(resolve => viewer.on('exit', resolve));
  viewer.kill('SIGTERM');
  await ended;
  rmSync(scratch, { recursive: true, force: true });
}
