const controls = {
  airspeed_knots: {kind: 'range', min: 0, max: 260, step: 1},
  fuel_quantity_1: {kind: 'range', min: 0, max: 5000000, step: 10000},
  fuel_quantity_2: {kind: 'range', min: 0, max: 5000000, step: 10000},
  nav_deviation: {kind: 'range', min: -128, max: 128, step: 1},
  nav_obs: {kind: 'range', min: 0, max: 359, step: 1},
  nav_radial: {kind: 'range', min: 0, max: 65520, step: 182},
  com_active: {kind: 'frequency'}, nav_active: {kind: 'frequency'},
  nav_flags: {kind: 'bits', bits: [[8, 'no signal'], [0x80, 'localizer']]},
  nav_to_from: {kind: 'choice', choices: [[0, 'neither'], [1, 'TO'], [2, 'FR']]},
};
// Changes go as JSON, which only a page of the viewer's own may send.
const post = (path, data) => fetch(path, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                          body: JSON.stringify(data)});
const zoom = () => Number(document.getElementById('zoom').value);
let state = null, built = '';

// 118.05 <-> 0x1805: four packed digits without the leading 1.
const toFrequency = code => { const h = (code & 0xFFFF).toString(16).padStart(4, '0'); return '1' + h.slice(0, 2) + '.' + h.slice(2); };
const fromFrequency = text => { const m = /^1(\d\d)\.(\d\d)$/.exec(text.trim()); return m ? parseInt(m[1] + m[2], 16) : null; };

// Where the pointer is, and what a click there reaches: a gauge's own
// pixels, or a point of the panel in its design units.
function pointer(img, g) {
  const where = e => state.panel ? designPoint(img, e)
                                 : {gauge: g.index, x: Math.floor(e.offsetX / zoom()), y: Math.floor(e.offsetY / zoom())};
  const click = state.panel ? '/api/panel/click' : '/api/click';
  // While gauges are being moved, the mouse moves them instead of clicking.
  const clicking = () => !(state.panel && document.getElementById('arrange').checked);
  img.addEventListener('click', e => { if (clicking()) post(click, {...where(e), button: 'primary'}); });
  img.addEventListener('contextmenu', e => { e.preventDefault(); if (clicking()) post(click, {...where(e), button: 'secondary'}); });
  let moves = 0;
  img.addEventListener('mousemove', async e => {
    const p = where(e);
    if (state.panel) showWhere(p);
    // Answers may come back out of order: only the latest move's is shown.
    const move = ++moves;
    const query = state.panel ? `/api/panel/cursor?x=${p.x}&y=${p.y}` : `/api/cursor?gauge=${p.gauge}&x=${p.x}&y=${p.y}`;
    const c = await (await fetch(query)).json();
    if (move !== moves) return;
    const shapes = {1: 'e-resize', 2: 'w-resize', 5: 'pointer'};
    img.style.cursor = state.panel && !clicking() ? (corner(p) ? 'nwse-resize' : boxAt(p) ? 'move' : 'default')
                                                   : shapes[c.cursor] || 'default';
    document.getElementById('cursor').textContent = `cursor: ${c.cursor < 0 ? 'none' : c.cursor} (area ${c.area})`;
    if (state.panel) showWhere(p, c.area);
  });
  img.addEventListener('mouseleave', () => { if (state.panel) document.getElementById('where').textContent = 'design: outside'; });
}

// The point of the panel under the pointer, in design units: from the
// pointer's own position, not the browser's rounded offset, so that it is
// exact at every zoom.
function designPoint(img, e) {
  const r = img.getBoundingClientRect();
  return {x: (e.clientX - r.left) / zoom(), y: (e.clientY - r.top) / zoom()};
}

// The topmost gauge box under a point of the panel (a later line lies over an earlier one).
const boxAt = p => [...(state.panel.boxes || [])].reverse().find(b => p.x >= b.x && p.y >= b.y && p.x < b.x + b.width && p.y < b.y + b.height);
// A point within a few pixels of a box's lower right corner grabs the corner.
const corner = p => { const b = boxAt(p); const near = 8 / zoom(); return b && p.x >= b.x + b.width - near && p.y >= b.y + b.height - near; };

// The design coordinates under the pointer (whole units, as a gaugeNN line
// gives them), and the gauge and mouse area there.
function showWhere(p, area) {
  const b = boxAt(p);
  let text = `design: ${Math.floor(p.x)}, ${Math.floor(p.y)}`;
  if (b) text += ` · ${b.key} ${b.name}` + (area !== undefined && area >= 0 ? ` · area ${area}` : '');
  document.getElementById('where').textContent = text;
}

// The grid and the box being dragged, over the panel's picture.
let dragged = null;
function drawOverlay() {
  const canvas = document.getElementById('overlay'), img = document.getElementById('panel');
  if (!canvas || !img || !state || !state.panel) return;
  const z = zoom();
  if (canvas.width !== img.width || canvas.height !== img.height) { canvas.width = img.width; canvas.height = img.height; }
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  if (document.getElementById('grid').checked) {
    for (const [step, colour] of [[10, 'rgba(255,255,255,0.18)'], [50, 'rgba(255,220,90,0.55)']]) {
      g.strokeStyle = colour;
      g.beginPath();
      for (let x = 0; x <= state.panel.width; x += step) { g.moveTo(x * z + 0.5, 0); g.lineTo(x * z + 0.5, canvas.height); }
      for (let y = 0; y <= state.panel.height; y += step) { g.moveTo(0, y * z + 0.5); g.lineTo(canvas.width, y * z + 0.5); }
      g.stroke();
    }
  }
  if (dragged) {
    g.strokeStyle = '#fd6';
    g.lineWidth = 2;
    g.strokeRect(dragged.x * z, dragged.y * z, dragged.width * z, dragged.height * z);
    g.lineWidth = 1;
  }
}

// Drags a gauge to move it, or its lower right corner to resize it; on
// release the viewer changes its line, and shows it.
function arrange(img) {
  img.addEventListener('mousedown', e => {
    if (!document.getElementById('arrange').checked || e.button !== 0) return;
    const start = designPoint(img, e);
    const box = boxAt(start);
    if (!box) return;
    e.preventDefault();
    const resizing = corner(start), from = {x: e.clientX, y: e.clientY};
    const moved = m => {
      const dx = Math.round((m.clientX - from.x) / zoom()), dy = Math.round((m.clientY - from.y) / zoom());
      if (!resizing) return {...box, x: box.x + dx, y: box.y + dy};
      const width = Math.max(1, box.width + dx);
      // A line without a height keeps the gauge's proportions.
      const height = box.given_height !== null ? Math.max(1, box.height + dy) : box.height * width / box.width;
      return {...box, width, height};
    };
    const move = m => { dragged = moved(m); drawOverlay(); };
    const up = async m => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      const to = moved(m);
      dragged = null;
      drawOverlay();
      if (to.x === box.x && to.y === box.y && to.width === box.width && to.height === box.height) return;
      // Whole design units; a move sends no size, so the line keeps its own.
      const place = {gauge: box.index, x: Math.round(to.x), y: Math.round(to.y)};
      if (resizing) {
        place.width = Math.max(1, Math.round(to.width));
        if (box.given_height !== null) place.height = Math.max(1, Math.round(to.height));
      }
      await act('/api/panel/place', place, answer => answer.text);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  });
}

// Sends a layout action; what it answers (or why it was refused) is shown.
async function act(path, data, said = () => '') {
  const answer = await post(path, data);
  const body = await answer.json();
  const status = document.getElementById('layout-status');
  status.textContent = answer.ok ? said(body) : body.error;
  status.className = answer.ok ? '' : 'refused';
  await refresh(false);
  return answer.ok;
}

function buildLayoutBar() {
  const bar = document.getElementById('layout-bar');
  bar.hidden = !state.panel;
  if (!state.panel) return;
  const picker = document.getElementById('window');
  const choices = (state.panel.windows || []).map(w => [String(w.number), `Window${String(w.number).padStart(2, '0')}` +
    (w.title ? `: ${w.title}` : '') + (w.visible ? '' : ' (not visible)')]);
  if (state.panel.screen) choices.push(['screen', 'the screen: every visible window']);
  const key = JSON.stringify(choices);
  if (picker.dataset.key !== key) {
    picker.dataset.key = key;
    picker.replaceChildren(...choices.map(([value, text]) => {
      const option = document.createElement('option');
      option.value = value;
      option.textContent = text;  // titles come from the file: text, never markup
      return option;
    }));
  }
  if (picker.value !== 'screen') picker.value = String(state.panel.window);
  // The screen shows the file as read: read again, it is drawn again.
  else if (!document.getElementById('screen').src.endsWith(`reads=${state.panel.reads}`)) showScreen(true);
  const moved = state.panel.moved || [];
  const save = document.getElementById('save');
  save.disabled = state.panel.read_only || moved.length === 0;
  save.title = state.panel.read_only ? 'the viewer was started with --read-only' : '';
  document.getElementById('discard').disabled = moved.length === 0 && !state.panel.changed_on_disk;
  document.getElementById('moved').replaceChildren(...moved.map(m => {
    const line = document.createElement('div');
    line.textContent = `line ${m.line}: ${m.text}`;
    return line;
  }));
}

// The screen view shows the screen alone: the window's picture, title,
// problems and controls go while it is shown.
function showScreen(on) {
  document.getElementById('screen-view').hidden = !on;
  for (const id of ['gauges', 'window-view', 'window-controls']) document.getElementById(id).hidden = on;
  if (on) document.getElementById('screen').src = `/api/screen.png?reads=${state.panel.reads}`;
}

document.getElementById('window').addEventListener('change', async e => {
  if (e.target.value === 'screen') return showScreen(true);
  showScreen(false);
  if (!await act('/api/panel/window', {window: Number(e.target.value)})) e.target.value = String(state.panel.window);
});
document.getElementById('save').onclick = () => act('/api/panel/save', {}, a => `saved ${a.saved} line(s) to ${state.panel.path}`);
document.getElementById('discard').onclick = () => act('/api/panel/discard', {});
document.getElementById('grid').addEventListener('change', drawOverlay);

function buildGauges() {
  const key = (state.panel ? `panel ${state.panel.window} ${state.panel.reads} ` : '') +
              state.gauges.map(g => g.name + g.loads).join();
  if (key === built) return;
  built = key;
  const holder = document.getElementById('gauges');
  // The window's picture stays, with its last picture until the next one
  // comes, so that the page neither blinks nor jumps when the file is read
  // again.
  const last = document.getElementById('panel');
  const kept = last && state.panel && last.dataset.window === String(state.panel.window) ? last.closest('.whole') : null;
  holder.innerHTML = '';
  if (state.panel) {
    // The whole window in one picture; each gauge's controls below it.
    document.getElementById('title').textContent =
      `${state.panel.title || 'Window ' + state.panel.window} (${state.panel.path})`;
    if (kept) holder.appendChild(kept);
    else {
      // A row of its own, the picture at exactly its size, so that a point
      // on it divided by the zoom is a point of the panel; the grid and the
      // dragged box are drawn over it.
      const row = document.createElement('div');
      row.className = 'whole';
      const stage = document.createElement('div');
      stage.className = 'stage';
      const img = document.createElement('img');
      img.id = 'panel';
      img.draggable = false;
      img.dataset.window = String(state.panel.window);
      sizePanel(img);
      const overlay = document.createElement('canvas');
      overlay.id = 'overlay';
      stage.append(img, overlay);
      row.appendChild(stage);
      holder.appendChild(row);
      pointer(img, null);
      arrange(img);
    }
  }
  for (const g of state.gauges) {
    const div = document.createElement('div');
    div.className = 'gauge';
    div.innerHTML = `<div><span class="name"></span> <button data-kill="${g.index}">kill</button>` +
      `<button data-start="${g.index}">initialise</button></div>` +
      (state.panel ? '' : `<img id="gauge-${g.index}" data-index="${g.index}">`) +
      `<div class="texts" id="texts-${g.index}"></div>`;
    div.querySelector('.name').textContent = g.name;  // the module's text, shown as text
    holder.appendChild(div);
    if (!state.panel) pointer(div.querySelector('img'), g);
    div.querySelector('[data-kill]').onclick = () => post('/api/kill', {gauge: g.index});
    div.querySelector('[data-start]').onclick = () => post('/api/start', {gauge: g.index});
  }
}

function buildVariables() {
  const holder = document.getElementById('variables');
  for (const v of state.variables) {
    let row = document.getElementById('row-' + v.name);
    const c = controls[v.name] || {kind: 'number'};
    if (!row) {
      row = document.createElement('label');
      row.id = 'row-' + v.name;
      const set = value => post('/api/set', {name: v.name, value: Number(value)});
      if (c.kind === 'range') {
        row.innerHTML = `${v.name} <input type="range" id="var-${v.name}" min="${c.min}" max="${c.max}" step="${c.step}"> <span></span>`;
        row.querySelector('input').addEventListener('input', e => set(e.target.value));
      } else if (c.kind === 'bits') {
        row.innerHTML = v.name + ' ' + c.bits.map(([bit, text]) => `<label style="display:inline"><input type="checkbox" data-bit="${bit}">${text}</label>`).join(' ');
        row.querySelectorAll('input').forEach(box => box.addEventListener('change', () => {
          let value = 0; row.querySelectorAll('input').forEach(b => { if (b.checked) value |= Number(b.dataset.bit); }); set(value);
        }));
      } else if (c.kind === 'choice') {
        row.innerHTML = `${v.name} <select id="var-${v.name}">` + c.choices.map(([n, t]) => `<option value="${n}">${t}</option>`).join('') + '</select>';
        row.querySelector('select').addEventListener('change', e => set(e.target.value));
      } else {
        row.innerHTML = `${v.name} <input id="var-${v.name}" size="8"> <button>set</button>`;
        row.querySelector('button').onclick = () => {
          const text = row.querySelector('input').value;
          const value = c.kind === 'frequency' ? fromFrequency(text) : Number(text);
          if (value !== null && !Number.isNaN(value)) set(value);
        };
      }
      holder.appendChild(row);
    }
    const focused = document.activeElement && row.contains(document.activeElement);
    if (!focused) {
      if (c.kind === 'range') { row.querySelector('input').value = v.value; row.querySelector('span').textContent = v.value; }
      else if (c.kind === 'bits') row.querySelectorAll('input').forEach(b => b.checked = (v.value & Number(b.dataset.bit)) !== 0);
      else if (c.kind === 'choice') row.querySelector('select').value = v.value;
      else row.querySelector('input').value = c.kind === 'frequency' ? toFrequency(v.value) : v.value;
    }
  }
}

async function refresh(again = true) {
  try {
    state = await (await fetch('/api/state')).json();
    buildLayoutBar();
    buildGauges();
    buildVariables();
    drawOverlay();
    for (const g of state.gauges) {
      document.getElementById('texts-' + g.index).textContent =
        Object.entries(g.texts).map(([k, t]) => `${k}="${t}"`).join('  ') + (g.state !== 'running' ? '  (' + g.state + ')' : '');
    }
    // Messages name module files and quote loader errors: text, never markup.
    const lines = (id, texts) => document.getElementById(id).replaceChildren(...texts.map(text => {
      const line = document.createElement('div');
      line.textContent = text;
      return line;
    }));
    lines('events', state.events.map(e =>
      `${e.label} ${e.value} (0x${e.value.toString(16)})${e.changed ? ' → ' + e.changed : ''}`));
    lines('messages', state.messages);
    // The panel file's problems as they are now, each with its window:
    // the list is made again only when it changes.
    const problems = state.problems || [];
    const listed = document.getElementById('problems');
    const key = JSON.stringify(problems);
    if (listed.dataset.key !== key) {
      listed.dataset.key = key;
      lines('problems', problems.map(p =>
        `${p.window === null ? 'the file' : 'Window' + String(p.window).padStart(2, '0')}: ${p.text}`));
    }
    const record = document.getElementById('record');
    record.hidden = !state.recording.available;
    record.textContent = state.recording.active ? `stop recording (${state.recording.frames} frames)` : 'record';
    document.getElementById('download').hidden = state.recording.active || !state.recording.ready;
  } catch (e) {}
  if (again) setTimeout(refresh, 300);
}

// The window's picture at its size at the zoom chosen, a pixel a unit at zoom 1.
function sizePanel(img) {
  img.width = Math.round(state.panel.width * zoom());
  img.height = Math.round(state.panel.height * zoom());
}

// Each picture is asked for again once the last has come, so that a slow
// host is never sent more than one request a picture.
function redraw() {
  const areas = document.getElementById('areas').checked ? 1 : 0;
  const pictures = [];
  const whole = document.getElementById('panel');
  if (state && state.panel && whole) {
    sizePanel(whole);
    drawOverlay();
    pictures.push([whole, `/api/panel.png?scale=${zoom()}&areas=${areas}`]);
  }
  if (state && !state.panel) for (const g of state.gauges) {
    const img = document.getElementById('gauge-' + g.index);
    if (!img) continue;
    img.width = g.width * zoom(); img.height = g.height * zoom();
    pictures.push([img, `/api/gauge.png?gauge=${g.index}&areas=${areas}`]);
  }
  const loads = pictures.map(([img, source]) => new Promise(done => {
    const next = new Image();
    next.onload = () => { img.src = next.src; done(); };
    next.onerror = done;
    next.src = `${source}&t=${Date.now()}`;
  }));
  Promise.all(loads).then(() => setTimeout(redraw, 100));
}

// The power bus as another gauge would write it.
const sendBus = () => post('/api/bus', {c1: document.getElementById('bus1').checked ? 1 : 0,
  c2: document.getElementById('bus2').checked ? 1 : 0, mark: Number(document.getElementById('busmark').value)});
['bus1', 'bus2', 'busmark'].forEach(id => document.getElementById(id).addEventListener('change', sendBus));

// Records from one click until the next; the GIF is then offered for download.
document.getElementById('record').onclick = async () => {
  const active = state && state.recording.active;
  await post('/api/record', {action: active ? 'stop' : 'start'});
  if (active) document.getElementById('download').href = `/api/recording.gif?t=${Date.now()}`;
};
refresh();
redraw();
