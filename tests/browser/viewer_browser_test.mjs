// The live viewer in a real browser: Debian's Chromium driven by
// playwright-core. Starts `panelhost view` with the radio and the airspeed
// gauge, swaps the COM frequencies with a click, drags the airspeed control
// and sees the needle move, right-clicks MODE and sees the legend step back.
//
// Then the example aircraft's panel, in a copy with a second window: a click
// on the radio's COM knob where the panel file puts it tunes the radio, and
// the record button makes a GIF. As a panel builder uses it: the design
// coordinates under the pointer are exact at zoom 1 and 2, an edit of the
// file shows while the page is open, a gauge dragged 40 units and saved
// changes its line alone, and the picker switches windows and shows the
// screen.
//
// usage: node viewer_browser_test.mjs PANELHOST MODULE_FOLDER SCREENSHOT.png PANEL.cfg
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { chromium } from 'playwright-core';
import { startViewer as startWith } from './start_viewer.mjs';

const [panelhost, modules, screenshot, panelFile] = process.argv.slice(2);
const results = [];

function check(name, ok, detail = '') {
  results.push(ok);
  console.log(`${ok ? 'ok' : 'FAILED'} ${name}${ok ? '' : ': ' + detail}`);
}

async function until(what, test, timeout = 15000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await test()) return true;
    await new Promise(resolve => setTimeout(resolve, 100));
  }
  return false;
}

// A fresh start: no standby frequencies stored by an earlier run.
if (process.env.ORIM_REGISTRY_FILE) rmSync(process.env.ORIM_REGISTRY_FILE, { force: true });

const startViewer = args => startWith(panelhost, args);

const { viewer, url } = await startViewer([`${modules}/ORIM_TR410.so`, `${modules}/QAV_MetricOnly_US_450.so`]);
let panelViewer = null;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1100 } });
  await page.goto(url);
  const texts = () => page.locator('#texts-0').textContent();
  const set = (name, value) => fetch(url + 'api/set', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name, value }) });
  await page.locator('#gauge-0').waitFor();
  await set('com_active', 0x1802);
  check('the page shows the radio\'s texts',
        await until('texts', async () => (await texts()).includes('ComActiveText="118.02"')), await texts());

  // The COM swap button, at gauge pixel (14, 45), drawn twice as large.
  const text = (all, name) => (new RegExp(name + '="([^"]*)"').exec(all) || [])[1];
  const start = await texts();
  await page.locator('#gauge-0').click({ position: { x: 14 * 2, y: 45 * 2 } });
  check('a click on the COM swap button exchanges the frequencies',
        await until('swap', async () => {
          const now = await texts();
          return text(now, 'ComActiveText') === text(start, 'ComStandbyText') &&
                 text(now, 'ComStandbyText') === text(start, 'ComActiveText');
        }), `before ${start}, after ${await texts()}`);

  // Right-click MODE: from OBS back to RAD.
  check('the legend starts at OBS', await until('obs', async () => (await texts()).includes('NavModeText="OBS"')),
        await texts());
  await page.locator('#gauge-0').click({ button: 'right', position: { x: 255 * 2, y: 120 * 2 } });
  check('a right click on MODE steps the legend back',
        await until('rad', async () => (await texts()).includes('NavModeText="RAD"')), await texts());

  // The power bus: condition 1 unticked cuts the radio's power, ticked
  // again restores it.
  const bus = async () => (await (await fetch(url + 'api/state')).json()).bus;
  const lit = await page.locator('#gauge-0').screenshot();
  await page.locator('#bus1').uncheck();
  check('unticking a bus condition cuts the radio\'s power',
        await until('bus off', async () => (await bus())[0] === 0 &&
                                           !(await page.locator('#gauge-0').screenshot()).equals(lit)),
        JSON.stringify(await bus()));
  await page.locator('#bus1').check();
  check('ticking it again restores it', await until('bus on', async () => (await bus())[0] === 1),
        JSON.stringify(await bus()));

  // Drag the airspeed control and compare the gauge's pixels.
  await page.waitForTimeout(400);
  await page.locator('#gauge-1').scrollIntoViewIfNeeded();
  const before = await page.locator('#gauge-1').screenshot();
  const slider = page.locator('#var-airspeed_knots');
  await slider.scrollIntoViewIfNeeded();
  const box = await slider.boundingBox();
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.6, box.y + box.height / 2, { steps: 10 });
  await page.mouse.up();
  const moved = await until('needle', async () => {
    const after = await page.locator('#gauge-1').screenshot();
    return !after.equals(before);
  });
  const value = await slider.inputValue();
  check('dragging the airspeed control moves the needle', moved && Number(value) > 0, `control at ${value}`);

  await page.screenshot({ path: screenshot });
  check('a screenshot is taken', true);

  // The example panel, its modules from this build, in a folder of the
  // test's own (the page saves into it), with a second window.
  const studio = mkdtempSync(join(tmpdir(), 'panel-studio-'));
  copyFileSync(join(dirname(panelFile), 'demo_panel.bmp'), join(studio, 'demo_panel.bmp'));
  const studioPanel = join(studio, 'panel.cfg');
  writeFileSync(studioPanel, readFileSync(panelFile, 'latin1').replace('Window00=Main Panel', 'Window00=Main Panel\nWindow01=Fuel Panel') +
    '\n[Window01]\nsize_mm=200,200\nposition=2\ngauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 10, 10, 150\n' +
    'gauge01=Nowhere!Gauge, 100, 100, 90\n', 'latin1');
  const started = await startViewer(['--panel', studioPanel, '--gauges', modules]);
  panelViewer = started.viewer;
  const panelPage = await browser.newPage({ viewport: { width: 1600, height: 1300 } });
  await panelPage.goto(started.url);
  await panelPage.locator('#panel').waitFor();
  await fetch(started.url + 'api/set', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name: 'com_active', value: 0x1800 }) });
  const radioTexts = () => panelPage.locator('#texts-2').textContent();
  check('the panel shows the radio at 118.00',
        await until('panel texts', async () => (await radioTexts()).includes('ComActiveText="118.00"')), await radioTexts());
  // The COM knob's outer half is at (299.5, 417) of the panel, shown twice as large,
  // and the picture on the page has exactly that size, so that the point is there.
  await until('panel drawn', async () => (await panelPage.locator('#panel').evaluate(img => img.naturalWidth)) > 0);
  const shown = await panelPage.locator('#panel').boundingBox();
  check('the panel is shown at twice its design size', shown.width === 1440 && shown.height === 940,
        `${shown.width} x ${shown.height}`);
  await panelPage.locator('#panel').click({ position: { x: 299.5 * 2, y: 417 * 2 } });
  check('a click on the COM knob of the panel tunes the radio',
        await until('tuned', async () => (await radioTexts()).includes('ComActiveText="118.05"')), await radioTexts());

  // Record from one click to the next, then download the GIF.
  await panelPage.locator('#record').click();
  check('the record button records',
        await until('recording', async () => (await panelPage.locator('#record').textContent()).startsWith('stop')));
  await panelPage.waitForTimeout(600);
  await panelPage.locator('#record').click();
  const download = panelPage.locator('#download');
  check('the recording is offered for download', await until('offered', async () => await download.isVisible()));
  const gif = Buffer.from(await (await fetch(new URL(await download.getAttribute('href'), started.url))).arrayBuffer());
  check('the download is a GIF of the panel', gif.subarray(0, 6).toString() === 'GIF89a' &&
        gif.readUInt16LE(6) === 720 && gif.readUInt16LE(8) === 470, `${gif.length} bytes`);

  // The design coordinates under the pointer, at zoom 1 and 2: a pixel's
  // point is the unit it shows.
  const where = () => panelPage.locator('#where').textContent();
  // The panel's picture, or null while the page puts a new one in its
  // place (after the file was read again).
  const panelBox = () => panelPage.locator('#panel').boundingBox();
  for (const zoom of [1, 2]) {
    await panelPage.locator('#zoom').selectOption(String(zoom));
    await until('zoomed', async () => (await panelBox())?.width === 720 * zoom);
    const at = await panelBox();
    // Into the unit, whether the browser rounds the pointer's position to
    // a whole pixel or not; at zoom 2 past its middle, where rounding the
    // unit instead of taking its whole part gives the next one.
    const into = zoom === 1 ? 0.25 : 0.6;
    await panelPage.mouse.move(at.x + (123 + into) * zoom, at.y + (45 + into) * zoom);
    check(`the pointer shows design coordinates at zoom ${zoom}`,
          await until('where', async () => (await where()).startsWith('design: 123, 45')), `${await where()} (picture at ${at.x}, ${at.y})`);
    // Within the radio (gauge02 at 110, 292), one unit in from its corner.
    await panelPage.mouse.move(at.x + (111 + into) * zoom, at.y + (293 + into) * zoom);
    check(`the pointer names the gauge under it at zoom ${zoom}`,
          await until('gauge', async () => (await where()) === 'design: 111, 293 · gauge02 ORIM_TR410!ORIM_TR410' ||
                                         (await where()).startsWith('design: 111, 293 · gauge02 ORIM_TR410!ORIM_TR410 · area')),
          await where());
    // What the pointer shows never moves the picture under it, however
    // long it gets.
    await panelPage.evaluate(() => {
      for (const id of ['where', 'cursor', 'layout-status'])
        document.getElementById(id).textContent = 'a long line of status '.repeat(30);
    });
    check(`the picture stays put under the pointer at zoom ${zoom}`, (await panelBox()).y === at.y,
          `${(await panelBox()).y} against ${at.y}`);
  }

  // Holds back the panel's pictures that the page asks for from now on,
  // until the function it gives is called.
  const holdPictures = async () => {
    let release;
    const held = new Promise(resolve => { release = resolve; });
    const pictures = /\/api\/panel\.png/, from = Date.now();
    const hold = async route => {
      if (Number(new URL(route.request().url()).searchParams.get('t')) > from) await held;
      await route.continue().catch(() => {});
    };
    await panelPage.route(pictures, hold);
    return async () => { release(); await panelPage.unroute(pictures, hold); };
  };

  // An edit of the file while the page is open: the fuel gauge from x 262
  // to 300, so that the point (400, 150) now lies on it. The pictures the
  // page asks for from then on are held back: it keeps the last one, at
  // its size, so that it neither blinks nor moves what lies below it, and
  // a drag begun then lands on it.
  const letPicturesGo = await holdPictures();
  const original = readFileSync(studioPanel, 'latin1');
  writeFileSync(studioPanel, original.replace('QAV_98_200L_Fuel_Quantity, 262, 118', 'QAV_98_200L_Fuel_Quantity, 300, 118'), 'latin1');
  const onFuel = async () => {
    const at = await panelBox();
    if (!at) return false;
    await panelPage.mouse.move(at.x + 400 * 2 + 1, at.y + 150 * 2 + 1);
    return (await where()).includes('gauge01 QAV_98_200L_Fuel_Quantity');
  };
  check('an edit of the panel file shows on the open page', await until('edited', onFuel), await where());
  // (The browser may fetch the last picture again for the element: while
  // routes are set it keeps no cache. Only pictures asked for after the
  // edit are held.)
  const kept = () => panelPage.locator('#panel').evaluate(img => `${img.width} x ${img.height}, ${img.naturalWidth} wide`);
  check('the last picture stays until the next is drawn',
        await until('kept', async () => (await kept()) === '1440 x 940, 1440 wide'), await kept());
  await letPicturesGo();

  // Drag the airspeed gauge (40, 88, 180 wide) 40 units right and save.
  await panelPage.locator('#arrange').check();
  const at = await panelBox();
  await panelPage.mouse.move(at.x + 100 * 2, at.y + 150 * 2);
  await panelPage.mouse.down();
  await panelPage.mouse.move(at.x + 140 * 2, at.y + 150 * 2, { steps: 8 });
  await panelPage.mouse.up();
  const movedLine = 'gauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 80, 88, 180';
  check('the page shows the line a drag gives',
        await until('line', async () => (await panelPage.locator('#moved').textContent()).includes(movedLine)),
        `moved: "${await panelPage.locator('#moved').textContent()}", ` +
        `said: "${await panelPage.locator('#layout-status').textContent()}", drag from ${at.x}, ${at.y}`);
  const beforeSave = readFileSync(studioPanel, 'latin1');
  await panelPage.locator('#save').click();
  const saved = () => readFileSync(studioPanel, 'latin1');
  check('Save writes the moved line and nothing else',
        await until('saved', async () => saved() === beforeSave.replace(
          'gauge00=QAV_MetricOnly_US_450!QAV_Airspeed_US_450, 40, 88, 180', movedLine)), saved());
  check('the file as it was is kept as panel.cfg.bak',
        existsSync(studioPanel + '.bak') && readFileSync(studioPanel + '.bak', 'latin1') === beforeSave);
  await panelPage.locator('#arrange').uncheck();

  // The picker: the second window, then the screen with every visible
  // window. The other window's picture has its size at once, before its
  // first picture comes (held back here).
  const letSwitchGo = await holdPictures();
  await panelPage.locator('#window').selectOption('1');
  const switched = async () => `${await panelPage.locator('#title').textContent()}, ` +
                               `${(await panelBox())?.width} x ${(await panelBox())?.height}`;
  check('the picker switches to another window',
        await until('switched', async () => /^Fuel Panel.*, 400 x 400$/.test(await switched())), await switched());
  await letSwitchGo();
  // Its problems are listed by the picture, once, with its window.
  const problems = () => panelPage.locator('#problems').textContent();
  check('the window\'s problems are listed by its picture',
        await until('problems', async () => /^Window01: .*panel\.cfg:\d+: no module Nowhere\.so in [^\n]*$/.test(await problems())),
        await problems());
  await panelPage.locator('#window').selectOption('screen');
  check('the screen view shows the screen',
        await until('screen', async () => (await panelPage.locator('#screen').evaluate(img => img.naturalWidth)) === 1024 &&
                                         await panelPage.locator('#screen').isVisible()));
  check('and nothing of the window shown before',
        !(await panelPage.locator('#panel').isVisible()) && !(await panelPage.locator('#title').isVisible()) &&
        !(await panelPage.locator('#save').isVisible()) && !(await panelPage.locator('#problems').isVisible()));
  await panelPage.locator('#window').selectOption('0');
  check('and back to the first window',
        await until('back', async () => (await panelPage.locator('#title').textContent()).startsWith('Main Panel')));
  rmSync(studio, { recursive: true, force: true });
} finally {
  await browser.close();
  viewer.kill('SIGTERM');
  if (panelViewer) panelViewer.kill('SIGTERM');
}

const failed = results.filter(ok => !ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
