// Injected at document start into every page under test, before the page's
// own scripts: a controllable clock in place of the page's timers, a fake of
// the shell's bridge object that records every command and answers from a
// table the test gives, and recorders for the console, window.open and the
// engine's own mouse events. Everything is reached through window.__VL_TEST__.
(function () {
  'use strict';
  // A test loads the page again with other settings through reload(), which
  // leaves them in the view's session storage for the next document.
  const NEXT_CONFIG = '__VL_TEST_NEXT_CONFIG__';
  const nextText = sessionStorage.getItem(NEXT_CONFIG);
  const next = JSON.parse(nextText || '{}');
  sessionStorage.removeItem(NEXT_CONFIG);
  const config = Object.assign({}, window.__VL_TEST_CONFIG__ || {}, next);

  // The shell's mark on a load that follows the death of the web process.
  if (config.revived) {
    Object.defineProperty(window, '__VL_REVIVED__', { value: true, enumerable: false });
  }
  // The label of the page's window, which the shell gives every load: "mini"
  // for the mini page, "main" for the main page, unless the test names
  // another (or null for none).
  const label = 'window' in config ? config.window
    : (location.pathname.endsWith('/mini.html') ? 'mini' : 'main');
  if (label !== null) {
    Object.defineProperty(window, '__VL_WINDOW__', { value: label, enumerable: false });
  }
  // Every page under test shares the local storage of one web context: a
  // page's first load starts without what earlier tests kept there, unless
  // the test has it join pages that came before ({sharedStorage: true}). A
  // revived page, or one loaded again through reload(), finds what was kept.
  if (!config.revived && nextText === null && !config.sharedStorage) localStorage.clear();

  // ---- clock: time moves only when the test says so
  const realNow = Date.now();
  let now = config.startTime ?? realNow;
  const origin = now;
  const timers = new Map();
  let nextTimer = 1;
  const errors = [];

  function addTimer(fn, ms, args, repeat) {
    const id = nextTimer++;
    const delay = Math.max(0, Number(ms) || 0);
    timers.set(id, { fn, at: now + delay, every: repeat ? Math.max(1, delay) : 0, args, seq: id });
    return id;
  }
  window.setTimeout = (fn, ms, ...args) => addTimer(fn, ms, args, false);
  window.setInterval = (fn, ms, ...args) => addTimer(fn, ms, args, true);
  window.clearTimeout = (id) => { timers.delete(id); };
  window.clearInterval = (id) => { timers.delete(id); };
  Date.now = () => now;
  const perf = window.performance;
  perf.now = () => now - origin;

  function nextDue(end) {
    let best = null;
    for (const [id, t] of timers) {
      if (t.at > end) continue;
      if (!best || t.at < best.t.at || (t.at === best.t.at && t.seq < best.t.seq)) best = { id, t };
    }
    return best;
  }

  // A real macrotask, so that every promise chain started by a firing has
  // run before the next one.
  const channel = new MessageChannel();
  const yields = [];
  channel.port1.onmessage = () => { const r = yields.shift(); if (r) r(); };
  function yieldTask() {
    return new Promise((resolve) => { yields.push(resolve); channel.port2.postMessage(0); });
  }

  const clock = {
    // Moves time forward, firing every timer that falls due, in order.
    async advance(ms) {
      const end = now + ms;
      await yieldTask();
      for (let due = nextDue(end); due; due = nextDue(end)) {
        now = due.t.at;
        if (due.t.every) {
          due.t.at += due.t.every;
          due.t.seq = nextTimer++;
        } else {
          timers.delete(due.id);
        }
        try {
          if (typeof due.t.fn === 'function') due.t.fn(...due.t.args);
        } catch (e) {
          errors.push(String(e && e.stack || e));
        }
        await yieldTask();
      }
      now = end;
      await yieldTask();
    },
    // Time passes without any timer firing, as for a page whose timers the
    // engine holds back.
    jump(ms) { now += ms; },
    // Time passes while the engine holds the page's timers back: a timer that
    // fell due meanwhile fires once, late, at the next advance.
    holdBack(ms) {
      now += ms;
      for (const t of timers.values()) if (t.at < now) t.at = now;
    },
    pending() { return timers.size; },
    now() { return now; },
  };

  // ---- bridge fake
  const calls = [];
  const listeners = [];
  const held = [];
  const callbacks = new Map();
  let nextCallback = 1;
  let nextEventId = 1;
  // A record as the core sends it at start-up, and a day's summary.
  const baseState = {
    phase: 'work', work_dur: 20, short_break: 5, long_break: 10, sessions_until_long: 4,
    sessions_done: 0, running: false, secs_remaining: 1200, total_secs: 1200,
    eyes: 100.0, water: 100.0, focus: 100.0, posture: 100.0, degradation: 0.0,
    last_blink_ts: 0, last_water_ts: 0, last_break_ts: 0, last_posture_ts: 0,
    daily_focus_secs: 0, daily_sessions: 0, daily_blinks: 0, daily_water: 0, daily_posture: 0,
    daily_health_sum: 0.0, daily_health_ticks: 0, daily_date: '2025-03-14', exercise: '', paused_at: 0,
  };
  const baseSummary = {
    date: '2025-03-14', focus_mins: 45, sessions: 3, blinks: 6, water: 2, posture: 1,
    avg_health: 72.4, tagline: 'Not bad. Your body noticed the effort.',
  };
  const record = (overrides) => Object.assign({}, baseState, overrides || {});
  const defaults = {
    get_state: { ok: record() },
    start: { ok: null }, pause: { ok: null }, reset: { ok: null }, skip: { ok: null },
    set_work_dur: { ok: null }, open_mini: { ok: null }, open_main: { ok: null },
    close_mini: { ok: null }, dismiss_break: { ok: null },
    ack_blink: { ok: record() }, ack_water: { ok: record() }, ack_posture: { ok: record() },
    get_daily_summary: { ok: baseSummary },
  };
  const state = { replies: Object.assign({}, defaults, config.replies || {}) };

  function copy(v) { return v === undefined ? undefined : JSON.parse(JSON.stringify(v)); }

  // A reply entry: {ok: value}, {err: text}, {seq: [entries...]} (the last
  // one repeats) or {hold: true} (kept pending until release()).
  function answer(cmd, args) {
    let entry = state.replies[cmd];
    if (entry && entry.seq) {
      entry = entry.seq.length > 1 ? entry.seq.shift() : entry.seq[0];
    }
    if (!entry && cmd === 'plugin:event|listen') {
      const eventId = nextEventId++;
      listeners.push({ event: args.event, handler: args.handler, eventId });
      return Promise.resolve(eventId);
    }
    if (!entry && cmd === 'plugin:event|unlisten') return Promise.resolve(null);
    if (!entry) {
      // As the shell refuses a plug-in command the grants do not hold.
      if (cmd.startsWith('plugin:')) return Promise.reject(`Command ${cmd} not allowed by ACL`);
      return Promise.reject(`no reply for ${cmd}`);
    }
    if (entry.hold) {
      return new Promise((resolve, reject) => held.push({ cmd, args, resolve, reject }));
    }
    if (Object.prototype.hasOwnProperty.call(entry, 'err')) return Promise.reject(entry.err);
    if (cmd === 'plugin:event|listen') {
      listeners.push({ event: args.event, handler: args.handler, eventId: entry.ok });
    }
    return Promise.resolve(copy(entry.ok));
  }

  const bridge = Object.freeze({
    invoke(cmd, args) {
      calls.push({ cmd: String(cmd), args: copy(args === undefined ? {} : args) });
      return answer(String(cmd), args || {});
    },
    callback(fn, once) {
      const id = nextCallback++;
      callbacks.set(id, { fn, once: !!once });
      return id;
    },
    unregisterCallback(id) { callbacks.delete(id); },
    __run(id, payloadJson) {
      const entry = callbacks.get(id);
      if (!entry) return;
      if (entry.once) callbacks.delete(id);
      entry.fn(JSON.parse(payloadJson));
    },
  });

  function installBridge() {
    Object.defineProperty(window, '__VL_BRIDGE__', { value: bridge, enumerable: false });
  }
  if (!config.bridgeLate) installBridge();

  // ---- recorders
  const consoleLines = [];
  for (const level of ['error', 'warn', 'log']) {
    const original = console[level].bind(console);
    console[level] = (...args) => {
      consoleLines.push({ level, text: args.map(String).join(' ') });
      original(...args);
    };
  }
  const opened = [];
  window.open = (url, target, features) => {
    opened.push({ url: String(url), target: String(target), features: String(features) });
    return null;
  };
  const rejections = [];
  window.addEventListener('unhandledrejection', (e) => rejections.push(String(e.reason)));
  window.addEventListener('error', (e) => errors.push(String(e.message)));
  const mouse = [];
  for (const type of ['mousedown', 'mouseup', 'click', 'auxclick', 'contextmenu', 'mousemove']) {
    window.addEventListener(type, (e) => {
      if (e.isTrusted) mouse.push({ type, button: e.button, detail: e.detail });
    }, true);
  }

  window.__VL_TEST__ = {
    record,
    summary: (overrides) => Object.assign({}, baseSummary, overrides || {}),
    // The colour text the engine writes for any CSS colour.
    rgb(colour) {
      const probe = document.createElement('i');
      probe.style.color = colour;
      return probe.style.color;
    },
    // Delivers a "state-update" with the record changed by overrides.
    draw(overrides) { return this.emit('state-update', record(overrides)); },
    clock,
    calls,
    held,
    listeners,
    consoleLines,
    opened,
    rejections,
    errors,
    mouse,
    callbacks,
    installBridge,
    setReply(cmd, entry) { state.replies[cmd] = entry; },
    // Loads the page again with these settings over the first ones, e.g.
    // {revived: true, startTime: ms, replies: {...}}.
    reload(settings) {
      sessionStorage.setItem(NEXT_CONFIG, JSON.stringify(settings));
      location.reload();
    },
    commands() { return calls.map((c) => c.cmd); },
    // Delivers an event the way the shell does: JSON text to each callback
    // subscribed to that name.
    emit(event, payload) {
      let n = 0;
      for (const l of listeners) {
        if (l.event !== event) continue;
        bridge.__run(l.handler, JSON.stringify({ event, id: l.eventId, payload }));
        n++;
      }
      return n;
    },
    release(index, value) {
      const h = held.splice(index, 1)[0];
      h.resolve(copy(value));
    },
    // Ends every running CSS transition so that a picture shows the end state.
    settle() {
      for (const a of document.getAnimations()) {
        if (a.transitionProperty !== undefined) a.finish();
      }
    },
  };
})();
