'use strict';
// The web view: everything it shows comes from /api/v1 and every action is one call there, so a
// script can do whatever the page does. Texts from the server are only ever set as text.

const API = '/api/v1';
const TRAFFIC_ROWS = 500;      // rows the table keeps
const TREND_POINTS = 2000;     // samples the plot keeps
const PANELS = ['temp', 'emc', 'wood', 'woodtemp'];
const TREND_COLOURS = ['#d9480f', '#1971c2', '#2f9e44', '#ae3ec9'];

const TEXTS = {
  en: {
    language: 'Language', line: 'Line', port: 'Port', settings: 'Settings', connection: 'Connection',
    master: 'Master', rate: 'Requests per second', counters: 'Requests / answered',
    faultsInForce: 'Faults in force', connect: 'Connect', disconnect: 'Disconnect', faultRules: 'Fault rules',
    enabled: 'Enabled', rulesOnePerLine: 'Rules, one a line', apply: 'Apply', modules: 'Modules',
    address: 'Address', type: 'Type', addon: 'Add-ons', addModule: 'Add module', removeModule: 'Remove module',
    kilnRun: 'Kiln run', play: 'Play', pause: 'Pause', stop: 'Stop', speed: 'Speed', setSpeed: 'Set',
    fileSpeed: "File's own", loadRun: 'Load run file', traffic: 'Traffic', module: 'Module',
    errorsOnly: 'Errors only', search: 'Search', time: 'Time', command: 'Command', result: 'Result',
    answer: 'Answer', fault: 'Fault', tokenAsk: 'This simulator asks for its API token.',
    tokenWrong: 'The token was not accepted. Enter the API token.', token: 'Token', ok: 'OK',
    connected: 'connected', notConnected: 'not connected', polling: 'polling', silent: 'no requests',
    off: 'off', passive: 'passive', active: 'active', ready: 'ready', error: 'error', follow: 'follows 1',
    panel_temp: 'Temp', panel_emc: 'EMC', panel_wood: 'Wood', panel_woodtemp: 'Wood temp',
    allModules: 'All modules', none: 'none', dropped: 'Dropped', shown: 'shown', live: 'live',
    reconnecting: 'reconnecting…', noRun: 'No kiln run is loaded.', playing: 'playing', paused: 'paused',
    stopped: 'stopped', fileScales: "the file's time scales", xPerSecond: '× per second',
    removeAsk: 'Remove the module at address {0} and all its values?', saved: 'Saved.',
    faultsOff: 'off', rulesInForce: '{0} of {1} rules in force', sensor: 'sensor', value: 'Value',
    state: 'State', flags: 'Flags', rfNote: 'RF slots are shown in the window only.',
  },
  sr: {
    language: 'Jezik', line: 'Linija', port: 'Port', settings: 'Podešavanje', connection: 'Veza',
    master: 'Master', rate: 'U sekundi', counters: 'Razmena / odgovoreno',
    faultsInForce: 'Greške linije u primeni', connect: 'Konekt', disconnect: 'Diskonekt',
    faultRules: 'Greške linije', enabled: 'Uključeno', rulesOnePerLine: 'Pravila, jedno u redu', apply: 'Primeni',
    modules: 'Moduli', address: 'Adresa', type: 'Tip', addon: 'Dodaci', addModule: 'Dodaj modul',
    removeModule: 'Ukloni modul', kilnRun: 'Program sušenja', play: 'Pusti', pause: 'Pauza', stop: 'Stop',
    speed: 'Brzina', setSpeed: 'Postavi', fileSpeed: 'Iz fajla', loadRun: 'Učitaj program', traffic: 'Promet',
    module: 'Modul', errorsOnly: 'Samo greške', search: 'Traži', time: 'Vreme', command: 'Komanda',
    result: 'Rezultat', answer: 'Odgovor', fault: 'Greška', tokenAsk: 'Simulator traži svoj API token.',
    tokenWrong: 'Token nije prihvaćen. Upišite API token.', token: 'Token', ok: 'U redu',
    connected: 'povezan', notConnected: 'nije povezan', polling: 'šalje zahteve', silent: 'nema zahteva',
    off: 'isključen', passive: 'pasivna', active: 'aktivna', ready: 'spremno', error: 'error', follow: 'kao 1',
    panel_temp: 'Temp', panel_emc: 'EMC', panel_wood: 'Drvo', panel_woodtemp: 'Temp drveta',
    allModules: 'Svi moduli', none: 'ništa', dropped: 'Odbačeno', shown: 'prikazano', live: 'uživo',
    reconnecting: 'ponovo se povezuje…', noRun: 'Nije učitan nijedan program sušenja.', playing: 'teče',
    paused: 'pauza', stopped: 'stop', fileScales: 'vreme iz fajla', xPerSecond: '× u sekundi',
    removeAsk: 'Ukloniti modul na adresi {0} i sve njegove vrednosti?', saved: 'Sačuvano.',
    faultsOff: 'isključeno', rulesInForce: 'pravila u primeni: {0} od {1}', sensor: 'senzor', value: 'Vrednost',
    state: 'Stanje', flags: 'Oznake', rfNote: 'RF senzori se vide samo u prozoru.',
  },
};

const view = {
  lang: 'en',
  token: sessionStorage.getItem('qvs-token') || '',
  modules: [],
  selected: null,
  values: [],
  status: null,
  lastStatus: null,
  kiln: null,
  faults: null,
  rows: [],
  lastSeq: 0,
  dropped: 0,
  lastExchangeAt: 0,
  lastAnswerAt: 0,
  trend: [],
  tokenWaiters: [],
  faultsEdited: false,
  valuesShape: '',
  seenModules: new Set(),
};

const $ = (id) => document.getElementById(id);

function t(key, ...args) {
  const text = (TEXTS[view.lang] && TEXTS[view.lang][key]) || TEXTS.en[key] || key;
  return text.replace(/\{(\d)\}/g, (_, i) => String(args[Number(i)]));
}

function el(tag, props, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, props || {});
  for (const c of children) e.append(c);
  return e;
}

function notice(text, isError) {
  const n = $('notice');
  n.textContent = text || '';
  n.className = isError ? 'error' : '';
}

// ---- the API -----------------------------------------------------------------------------------

class ApiError extends Error {
  constructor(status, message) { super(message); this.status = status; }
}

function authHeaders() {
  return view.token ? { Authorization: 'Bearer ' + view.token } : {};
}

// Asks for the token once; every call waiting on it goes on with the new one.
function askToken(wrong) {
  return new Promise((resolve) => {
    view.tokenWaiters.push(resolve);
    const dialog = $('token-dialog');
    $('token-text').textContent = t(wrong ? 'tokenWrong' : 'tokenAsk');
    if (!dialog.open) {
      $('token-input').value = '';
      dialog.showModal();
    }
  });
}

function tokenEntered(token) {
  view.token = token;
  sessionStorage.setItem('qvs-token', token);
  $('token-dialog').close();
  const waiters = view.tokenWaiters.splice(0);
  for (const w of waiters) w();
}

// One call; a JSON body goes as application/json, text as text/plain. 401 asks for the token and
// tries again with it.
async function api(method, path, body) {
  for (;;) {
    const used = view.token;
    const headers = authHeaders();
    let payload;
    if (typeof body === 'string') {
      headers['Content-Type'] = 'text/plain; charset=utf-8';
      payload = body;
    } else if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      payload = JSON.stringify(body);
    }
    const r = await fetch(API + path, { method, headers, body: payload, cache: 'no-store' });
    if (r.status === 401) {
      // A call that left with an older token just goes again with the new one.
      if (used === view.token) await askToken(used !== '');
      continue;
    }
    const type = r.headers.get('Content-Type') || '';
    const data = type.startsWith('application/json') ? await r.json() : await r.text();
    if (!r.ok) throw new ApiError(r.status, (data && data.error) || String(r.status));
    return data;
  }
}

async function act(method, path, body) {
  try {
    const data = await api(method, path, body);
    notice('');
    return data;
  } catch (e) {
    notice(e.message, true);
    return undefined;
  }
}

// ---- the line ----------------------------------------------------------------------------------

function showStatus(s) {
  const now = performance.now();
  if (view.status) {
    const dt = (now - view.lastStatus) / 1000;
    const dn = s.counters.requests - view.status.counters.requests;
    if (dt > 0.2) $('rate').textContent = (Math.max(0, dn) / dt).toFixed(1);
  }
  view.status = s;
  view.lastStatus = now;
  $('version').textContent = s.version || '';
  $('port').textContent = s.port || '–';
  const l = s.line || {};
  $('line-settings').textContent = [l.baud, l.parity, l.databits, l.stopbits].filter(Boolean).join(' ');
  $('lamp-conn').classList.toggle('on', !!s.connected);
  $('conn-text').textContent = t(s.connected ? 'connected' : 'notConnected');
  $('counters').textContent = s.counters.requests + ' / ' + s.counters.answered;
}

function showFaults(f) {
  view.faults = f;
  const rules = f.rules || [];
  const inForce = (f.rule_enabled || rules.map(() => true)).filter(Boolean).length;
  $('faults-in-force').textContent = f.enabled && rules.length ? t('rulesInForce', inForce, rules.length)
    : t('faultsOff');
  const list = $('faults-list');
  list.replaceChildren(...rules.map((r, i) => el('li', { textContent: r + '  (' + ((f.counters || [])[i] || 0) + ')' })));
  // What the user is changing stays until applied.
  if (!view.faultsEdited) {
    $('faults-enabled').checked = !!f.enabled;
    $('faults-rules').value = rules.join('\n');
  }
}

function showLamps() {
  const now = performance.now();
  $('lamp-rx').classList.toggle('on', now - view.lastExchangeAt < 300);
  $('lamp-tx').classList.toggle('on', now - view.lastAnswerAt < 300);
  $('master-text').textContent = t(now - view.lastExchangeAt < 2000 ? 'polling' : 'silent');
}

// ---- modules and their values ------------------------------------------------------------------

function showModules(list) {
  view.modules = list;
  if (!list.some((m) => m.address === view.selected)) view.selected = list.length ? list[0].address : null;
  const bar = $('module-bar');
  bar.replaceChildren(...list.map((m) => {
    const b = el('button', { type: 'button', textContent: m.address + ' · ' + m.name });
    b.setAttribute('role', 'tab');
    b.setAttribute('aria-selected', String(m.address === view.selected));
    b.dataset.address = m.address;
    if (!m.running) b.classList.add('idle');
    b.addEventListener('click', () => { view.selected = m.address; view.trend = []; showModules(view.modules); refreshValues(); });
    return b;
  }));
}

function hexByte(n) { return '0x' + n.toString(16).toUpperCase().padStart(2, '0'); }

// The traffic names a module by the address byte its requests carry, as the traffic window does:
// the choices are the bytes seen.
function showModuleFilter() {
  const filter = $('traffic-module');
  const seen = [...view.seenModules].sort((a, b) => a - b);
  const values = [''].concat(seen.map(String));
  const same = filter.options.length > 0 && [...filter.options].map((o) => o.value).join() === values.join() &&
    filter.options[0].textContent === t('allModules');
  if (same) return;
  const chosen = filter.value;
  filter.replaceChildren(el('option', { value: '', textContent: t('allModules') }),
    ...seen.map((b) => el('option', { value: String(b), textContent: hexByte(b) })));
  filter.value = values.includes(chosen) ? chosen : '';
}

function stateText(s) { return typeof s === 'number' ? String(s) : t(s); }

function valueRow(v) {
  const key = v.panel + '/' + v.index;
  const value = el('input', { type: 'number', step: '0.1', value: v.value.toFixed(1), className: 'value' });
  value.setAttribute('aria-label', t('panel_' + v.panel) + ' ' + v.index);
  value.dataset.key = key;
  const send = (patch) => act('PUT', '/modules/' + view.selected + '/values/' + v.panel + '/' + v.index, patch)
    .then((r) => { if (r) refreshValues(); });
  value.addEventListener('change', () => {
    const n = Number(value.value);
    if (value.value.trim() === '' || !Number.isFinite(n)) return notice(value.value + ': ' + t('value'), true);
    send({ value: n });
  });
  const state = el('select', {});
  for (const s of ['off', 'passive', 'active']) state.append(el('option', { value: s, textContent: t(s) }));
  if (typeof v.state === 'number') state.append(el('option', { value: String(v.state), textContent: String(v.state) }));
  state.value = String(v.state);
  state.setAttribute('aria-label', t('state'));
  state.dataset.key = key + '/state';
  state.addEventListener('change', () => send({ state: state.value }));
  const flag = (name) => {
    const box = el('input', { type: 'checkbox', checked: !!v[name] });
    box.dataset.key = key + '/' + name;
    box.addEventListener('change', () => send({ [name]: box.checked }));
    return el('label', {}, box, ' ' + t(name));
  };
  const row = el('tr', {}, el('td', { textContent: String(v.index) }), el('td', {}, value), el('td', {}, state),
    el('td', {}, flag('ready'), ' ', flag('error'), v.follow ? el('span', { className: 'follow', textContent: ' ' + t('follow') }) : ''));
  if (v.error) row.classList.add('err');
  if (v.state === 'off') row.classList.add('off');
  return row;
}

function showValues(values) {
  view.values = values;
  // The same entries are updated in place, so a field is never swapped under the user's click; a
  // field being typed in keeps what the user typed.
  const host = $('panels');
  const shape = view.selected + ':' + values.map((v) => v.panel + v.index).join();
  if (shape === view.valuesShape && host.children.length) {
    for (const v of values) {
      const key = v.panel + '/' + v.index;
      const field = (suffix) => host.querySelector('[data-key="' + key + suffix + '"]');
      const value = field(''), state = field('/state'), ready = field('/ready'), error = field('/error');
      if (value && value !== document.activeElement) value.value = v.value.toFixed(1);
      if (state && state !== document.activeElement) state.value = String(v.state);
      if (ready && ready !== document.activeElement) ready.checked = !!v.ready;
      if (error && error !== document.activeElement) error.checked = !!v.error;
      if (value) {
        value.closest('tr').classList.toggle('err', !!v.error);
        value.closest('tr').classList.toggle('off', v.state === 'off');
      }
    }
    return;
  }
  view.valuesShape = shape;
  const groups = PANELS.map((p) => {
    const rows = values.filter((v) => v.panel === p);
    if (!rows.length) return null;
    const table = el('table', { className: 'values' },
      el('thead', {}, el('tr', {}, el('th', { textContent: '#' }), el('th', { textContent: t('value') }),
        el('th', { textContent: t('state') }), el('th', { textContent: t('flags') }))),
      el('tbody', {}, ...rows.map(valueRow)));
    return el('div', { className: 'panel' }, el('h3', { textContent: t('panel_' + p) }), table);
  }).filter(Boolean);
  const m = view.modules.find((x) => x.address === view.selected);
  if (m && m.type === 6) groups.push(el('p', { className: 'note', textContent: t('rfNote') }));
  host.replaceChildren(...groups);
}

async function refreshValues() {
  if (view.selected === null) return showValues([]);
  try {
    const values = await api('GET', '/modules/' + view.selected + '/values');
    showValues(values);
    sampleTrend(values);
  } catch (e) {
    if (e.status !== 404) notice(e.message, true);
  }
}

// ---- the kiln run and its trend ----------------------------------------------------------------

function showKiln(k) {
  view.kiln = k;
  if (!k.loaded) {
    $('kiln-state').textContent = t('noRun');
  } else {
    const state = k.playing ? (k.paused ? t('paused') : t('playing')) : t('stopped');
    const speed = k.speed === null ? t('fileScales') : k.speed + ' ' + t('xPerSecond');
    $('kiln-state').textContent = (k.title || k.file) + ' — ' + state + ' — ' + clock(k.time_s) + ' — ' + speed;
  }
  for (const id of ['kiln-play', 'kiln-pause', 'kiln-stop']) $(id).disabled = !k.loaded;
}

function clock(seconds) {
  const s = Math.floor(seconds || 0);
  const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60);
  return h + ':' + String(m).padStart(2, '0') + ':' + String(s % 60).padStart(2, '0');
}

// The trend follows the selected module's first sensor of each panel against the run's clock.
function sampleTrend(values) {
  const k = view.kiln;
  if (!k || !k.loaded || !k.playing) return;
  const point = { x: k.time_s };
  for (const p of PANELS) {
    const v = values.find((x) => x.panel === p && x.index === 1);
    if (v) point[p] = v.value;
  }
  const last = view.trend[view.trend.length - 1];
  if (last && point.x < last.x) view.trend = [];  // a new pass or a restart
  view.trend.push(point);
  if (view.trend.length > TREND_POINTS) view.trend.splice(0, view.trend.length - TREND_POINTS);
  drawTrend();
}

function drawTrend() {
  const canvas = $('trend');
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || 800, height = canvas.clientHeight || 240;
  if (canvas.width !== Math.round(width * ratio)) { canvas.width = Math.round(width * ratio); canvas.height = Math.round(height * ratio); }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  const style = getComputedStyle(document.body);
  g.clearRect(0, 0, width, height);
  g.font = '11px sans-serif';
  g.fillStyle = style.color;
  g.strokeStyle = style.color;
  const pts = view.trend;
  const left = 40, right = width - 10, top = 10, bottom = height - 20;
  g.globalAlpha = 0.4;
  g.strokeRect(left, top, right - left, bottom - top);
  g.globalAlpha = 1;
  if (pts.length < 1) return;
  let x0 = pts[0].x, x1 = pts[pts.length - 1].x, y0 = Infinity, y1 = -Infinity;
  for (const p of pts) for (const k of PANELS) if (k in p) { y0 = Math.min(y0, p[k]); y1 = Math.max(y1, p[k]); }
  if (x1 <= x0) x1 = x0 + 1;
  if (y1 - y0 < 1) { y0 -= 0.5; y1 += 0.5; }
  const X = (x) => left + (x - x0) / (x1 - x0) * (right - left);
  const Y = (y) => bottom - (y - y0) / (y1 - y0) * (bottom - top);
  g.fillText(y1.toFixed(1), 2, top + 8);
  g.fillText(y0.toFixed(1), 2, bottom);
  g.fillText(clock(x0), left, height - 5);
  const endText = clock(x1);
  g.fillText(endText, right - g.measureText(endText).width, height - 5);
  PANELS.forEach((k, i) => {
    g.strokeStyle = TREND_COLOURS[i];
    g.lineWidth = 1.5;
    g.beginPath();
    let started = false;
    for (const p of pts) {
      if (!(k in p)) continue;
      if (started) g.lineTo(X(p.x), Y(p[k])); else { g.moveTo(X(p.x), Y(p[k])); started = true; }
    }
    g.stroke();
  });
  $('trend-legend').replaceChildren(...PANELS.filter((k) => pts.some((p) => k in p)).map((k) => {
    const s = el('span', { className: 'key k-' + k, textContent: t('panel_' + k) + ' 1' });
    return s;
  }));
}

// ---- the traffic -------------------------------------------------------------------------------

function isError(x) { return x.result !== 0 || !!x.fault; }

function matches(x) {
  const module = $('traffic-module').value;
  if (module !== '' && String(x.module) !== module) return false;
  if ($('traffic-errors').checked && !isError(x)) return false;
  const text = $('traffic-search').value.trim().toLowerCase();
  if (!text) return true;
  return [x.command, x.result_text, x.answer_decoded, x.request, x.answer, x.fault]
    .some((f) => f && String(f).toLowerCase().includes(text));
}

function trafficRow(x) {
  const time = new Date(x.time_us / 1000);
  const two = (n) => String(n).padStart(2, '0');
  const row = el('tr', {},
    el('td', { textContent: String(x.seq) }),
    el('td', { textContent: two(time.getHours()) + ':' + two(time.getMinutes()) + ':' + two(time.getSeconds()) + '.' +
      String(time.getMilliseconds()).padStart(3, '0') }),
    el('td', { textContent: x.module === null ? '–' : hexByte(x.module) }),
    el('td', { textContent: x.command || x.request }),
    el('td', { textContent: x.result_text }),
    el('td', { textContent: x.answer_decoded || x.answer || '' }),
    el('td', { textContent: x.turnaround_ms === null ? '' : x.turnaround_ms.toFixed(2) }),
    el('td', { textContent: x.fault || '' }));
  if (x.fault) row.classList.add('fault');
  else if (x.result !== 0) row.classList.add('err');
  return row;
}

let trafficDirty = false;
function showTraffic() {
  trafficDirty = false;
  const shown = view.rows.filter(matches).slice(-200).reverse();
  $('traffic-table').tBodies[0].replaceChildren(...shown.map(trafficRow));
  const lineMissed = view.status ? view.status.counters.dropped : 0;
  $('traffic-state').textContent = t('dropped') + ': ' + (view.dropped + lineMissed) + ' · ' + shown.length + ' ' + t('shown');
}

function takeEvent(type, data) {
  if (type === 'exchange') {
    const x = JSON.parse(data);
    view.lastSeq = x.seq;
    view.lastExchangeAt = performance.now();
    if (x.answer) view.lastAnswerAt = view.lastExchangeAt;
    view.rows.push(x);
    if (x.module !== null && !view.seenModules.has(x.module)) { view.seenModules.add(x.module); showModuleFilter(); }
    if (view.rows.length > TRAFFIC_ROWS) view.rows.splice(0, view.rows.length - TRAFFIC_ROWS);
    trafficDirty = true;
  } else if (type === 'dropped') {
    view.dropped = view.droppedBefore + JSON.parse(data).dropped;
    trafficDirty = true;
  }
}

// The stream is read with fetch rather than EventSource, which cannot send the token header.
async function streamTraffic() {
  view.droppedBefore = 0;
  for (;;) {
    try {
      const query = view.lastSeq ? '?after=' + view.lastSeq : '';
      const used = view.token;
      const r = await fetch(API + '/traffic/stream' + query, { headers: authHeaders(), cache: 'no-store' });
      if (r.status === 401) { if (used === view.token) await askToken(used !== ''); continue; }
      if (!r.ok || !r.body) throw new Error(String(r.status));
      $('traffic-h').dataset.state = 'live';
      view.droppedBefore = view.dropped;
      const reader = r.body.pipeThrough(new TextDecoderStream()).getReader();
      let buffer = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += value;
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          let type = 'message', data = '';
          for (const line of block.split('\n')) {
            if (line.startsWith('event:')) type = line.slice(6).trim();
            else if (line.startsWith('data:')) data += line.slice(5).trim();
          }
          if (data) takeEvent(type, data);
        }
      }
    } catch (e) {
      // the simulator went away or restarted: try again shortly
    }
    $('traffic-h').dataset.state = 'reconnecting';
    await new Promise((r) => setTimeout(r, 2000));
  }
}

// ---- wiring ------------------------------------------------------------------------------------

function translate() {
  document.documentElement.lang = view.lang;
  for (const e of document.querySelectorAll('[data-t]')) e.textContent = t(e.dataset.t);
  if (view.modules.length) showModules(view.modules);
  if (view.values.length) { view.valuesShape = ''; showValues(view.values); }
  if (view.status) showStatus(view.status);
  if (view.kiln) showKiln(view.kiln);
  if (view.faults) showFaults(view.faults);
  drawTrend();
  showModuleFilter();
  showTraffic();
}

async function refresh(tick) {
  try {
    showStatus(await api('GET', '/status'));
    showKiln(await api('GET', '/kiln'));
    if (tick % 3 === 0) {
      showModules(await api('GET', '/modules'));
      showFaults(await api('GET', '/faults'));
    }
    await refreshValues();
  } catch (e) {
    notice(e.message, true);
  }
}

function wire() {
  $('lang').addEventListener('change', () => { view.lang = $('lang').value; localStorage.setItem('qvs-lang', view.lang); translate(); });
  $('token-form').addEventListener('submit', (e) => { e.preventDefault(); const v = $('token-input').value; if (v) tokenEntered(v); });
  $('token-dialog').addEventListener('cancel', (e) => e.preventDefault());
  $('connect').addEventListener('click', () => act('POST', '/connect'));
  $('disconnect').addEventListener('click', () => act('POST', '/disconnect'));
  for (const id of ['faults-enabled', 'faults-rules']) $(id).addEventListener('input', () => { view.faultsEdited = true; });
  $('faults-apply').addEventListener('click', async () => {
    const rules = $('faults-rules').value.split('\n').map((r) => r.trim()).filter(Boolean);
    const f = await act('PUT', '/faults', { enabled: $('faults-enabled').checked, rules });
    if (f) { view.faultsEdited = false; showFaults(f); }
  });
  $('module-add').addEventListener('submit', async (e) => {
    e.preventDefault();
    const body = { address: Number($('add-address').value), type: Number($('add-type').value), addon: Number($('add-addon').value || 0) };
    if (await act('POST', '/modules', body)) { view.selected = body.address; showModules(await api('GET', '/modules')); refreshValues(); }
  });
  $('module-remove').addEventListener('click', async () => {
    if (view.selected === null || !confirm(t('removeAsk', view.selected))) return;
    if (await act('DELETE', '/modules/' + view.selected)) showModules(await api('GET', '/modules'));
  });
  for (const [id, path] of [['kiln-play', '/kiln/play'], ['kiln-pause', '/kiln/pause'], ['kiln-stop', '/kiln/stop']]) {
    $(id).addEventListener('click', async () => { const k = await act('POST', path); if (k) showKiln(k); });
  }
  $('kiln-speed-set').addEventListener('click', async () => {
    const k = await act('PUT', '/kiln/speed', { speed: Number($('kiln-speed').value) });
    if (k) showKiln(k);
  });
  $('kiln-speed-file').addEventListener('click', async () => { const k = await act('PUT', '/kiln/speed', { speed: null }); if (k) showKiln(k); });
  $('kiln-file').addEventListener('change', async () => {
    const file = $('kiln-file').files[0];
    if (!file) return;
    const k = await act('PUT', '/kiln/run', await file.text());
    if (k) { view.trend = []; showKiln(k); drawTrend(); }
    $('kiln-file').value = '';
  });
  for (const id of ['traffic-module', 'traffic-errors', 'traffic-search']) $(id).addEventListener('input', showTraffic);
  window.addEventListener('resize', drawTrend);
}

function start() {
  const stored = localStorage.getItem('qvs-lang');
  view.lang = stored || ((navigator.language || '').toLowerCase().startsWith('sr') ? 'sr' : 'en');
  $('lang').value = view.lang;
  wire();
  translate();
  let tick = 0;
  const loop = async () => { await refresh(tick++); setTimeout(loop, 1000); };
  loop();
  streamTraffic();
  setInterval(() => { showLamps(); if (trafficDirty) showTraffic(); }, 250);
}

document.addEventListener('DOMContentLoaded', start);
