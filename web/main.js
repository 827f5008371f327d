// The main window's page: draws the wellness record and turns presses into
// commands. Also hosts the break overlay, the daily summary overlay and the
// update check.
import {
  invoke,
  listen,
  waitForBridge,
  revived,
  windowLabel,
  drawWhenVisible,
  RESUME,
  WINDOW_FOCUS,
  Channel,
  Update,
} from "/assets/event-BvZoFCpL.js";

// Where a shared summary points, and the social network it is shared on.
const PRODUCT_URL = "https://verdalune.app";
const SHARE_HOST = "https://x.com";
const SHARE_PATH = "/intent/tweet";

const UPDATE_CHECK_DELAY_MS = 3000;

const C = 2 * Math.PI * 84.5;

const PHASES = {
  work: { label: "FOCUS", colour: "#ff5c3a" },
  short: { label: "SHORT BREAK", colour: "#3affb4" },
  long: { label: "LONG BREAK", colour: "#5c8dff" },
};

const TANKS = [
  { key: "eyes", value: "vEyes", bar: "bEyes", card: "tEyes", colour: "#5c8dff" },
  { key: "water", value: "vWater", bar: "bWater", card: "tWater", colour: "#3affb4" },
  { key: "posture", value: "vPosture", bar: "bPosture", card: "tPosture", colour: "#c77dff" },
];

const REFILLS = { blink: "ack_blink", water: "ack_water", posture: "ack_posture" };

// Per meter: the text below 20, the text from 20 up to the limit, the limit.
const ALERTS = [
  { key: "eyes", critical: "EYES CRITICALLY DRY — BLINK", low: "BLINK — EYES DRYING", limit: 40 },
  { key: "water", critical: "SEVERELY DEHYDRATED", low: "DRINK WATER", limit: 40 },
  { key: "posture", critical: "SIT UP — POSTURE CRITICAL", low: "CHECK YOUR POSTURE", limit: 35 },
];

const $ = (id) => document.getElementById(id);

function pad2(n) {
  return String(n).padStart(2, "0");
}

function formatClock(secs) {
  return `${pad2(Math.floor(secs / 60))}:${pad2(secs % 60)}`;
}

function gaugeColour(v, colour) {
  if (v > 60) return colour;
  if (v > 30) return "#ffaa22";
  return "#ff4422";
}

function phaseOf(name) {
  return PHASES[name === "work" || name === "short" ? name : "long"];
}

function remainingShare(s) {
  return s.total_secs > 0 ? s.secs_remaining / s.total_secs : 0;
}

// While the timer runs the ring's end moves well under a pixel a second (and
// the bars creep by fractions of a pixel), so easing such a step would keep
// the engine compositing at 60 frames a second for nothing the eye can see.
// Steps smaller than this are written with the element's transition switched
// off; larger ones (reset, skip, a new phase, a refill) keep their sweep.
const QUIET_STEP_PX = 1.5;

// Writes a length-like style; when it was written quietly, returns what
// restoreTransitions needs to give the element its transition back after one
// flush. `others` are the element's remaining transitions, which keep running
// (a colour fade that started a moment ago finishes).
function writeGeometry(el, prop, value, pxPerUnit, others) {
  const old = parseFloat(el.style[prop]);
  const next = parseFloat(value);
  // An unchanged value is left alone: touching the transition would cut
  // short a sweep that is still running.
  if (old === next) return null;
  const quiet = Number.isFinite(old) && Math.abs(next - old) * pxPerUnit < QUIET_STEP_PX;
  // An element whose transition is its own inline style gets that back.
  const transition = el.style.transition;
  if (quiet) el.style.transition = others;
  el.style[prop] = value;
  return quiet ? { el, transition } : null;
}

function restoreTransitions(quiet) {
  if (quiet.length === 0) return;
  // Resolve styles once with the quiet transitions, then give them back.
  getComputedStyle(quiet[0].el).getPropertyValue("width");
  for (const { el, transition } of quiet) el.style.transition = transition;
}

function renderState(s) {
  const phase = phaseOf(s.phase);
  const quiet = [];

  $("tnum").textContent = formatClock(s.secs_remaining);

  const rp = $("rp");
  const offset = C * (1 - remainingShare(s));
  // One unit of the ring's view box is one pixel (196 units drawn at 196 px).
  quiet.push(writeGeometry(rp, "strokeDashoffset", String(offset), 1, "stroke 1.5s ease"));
  const fills = TANKS.map((t) => {
    const v = s[t.key];
    const whole = Math.round(v);
    const bar = $(t.bar);
    quiet.push(
      writeGeometry(bar, "width", `${whole}%`, bar.parentElement.clientWidth / 100, "background 1.5s ease"),
    );
    return { t, v, whole, bar };
  });
  restoreTransitions(quiet.filter(Boolean));

  rp.style.stroke = phase.colour;
  const play = $("btnPlay");
  play.style.background = phase.colour;
  play.textContent = s.running ? "⏸" : "▶";
  $("tphase").textContent = phase.label;

  const n = s.sessions_done % s.sessions_until_long;
  for (let i = 0; i < 4; i++) $(`sd${i}`).classList.toggle("on", i < n);

  for (const { t, v, whole, bar } of fills) {
    const colour = gaugeColour(v, t.colour);
    const value = $(t.value);
    value.textContent = String(whole);
    value.style.color = colour;
    bar.style.background = colour;
    $(t.card).classList.toggle("urgent", v < 35);
  }

  const h = Math.max(0, 100 - s.degradation);
  const hv = $("hv");
  hv.textContent = `${Math.round(h)}%`;
  hv.style.color = h > 70 ? "#3affb4" : h > 40 ? "#ffaa22" : "#ff4422";

  const texts = [];
  for (const a of ALERTS) {
    const v = s[a.key];
    if (v < 20) texts.push(a.critical);
    else if (v < a.limit) texts.push(a.low);
  }
  const alert = $("alert");
  alert.textContent = texts.length ? texts[0] : "";
  alert.style.opacity = texts.length ? "1" : "0";
}

const drawRecord = drawWhenVisible(renderState);

async function redraw() {
  drawRecord(await invoke("get_state"));
}

// ---- fitting a smaller window

// The window size the page is laid out for: the main window's.
const LAYOUT_WIDTH = 420;
const LAYOUT_HEIGHT = 600;

// A window smaller than the layout (the eye-care window, 480 x 460, shows
// this page too) would cut off the controls and the overlays' buttons: there
// the whole page is scaled down to fit. A window of the layout's size or
// larger shows the page as it is.
function fitToWindow() {
  const width = window.innerWidth;
  const height = window.innerHeight;
  const scale = Math.min(1, width / LAYOUT_WIDTH, height / LAYOUT_HEIGHT);
  // A view not yet given its size says 0.
  const fit = width > 0 && height > 0 && scale < 1;
  document.body.classList.toggle("fit", fit);
  if (fit) document.body.style.setProperty("--fit", String(scale));
  else document.body.style.removeProperty("--fit");
}

// ---- control actions

async function togglePlay() {
  const s = await invoke("get_state");
  await invoke(s.running ? "pause" : "start");
  await redraw();
}

async function resetTimer() {
  await invoke("reset");
  await redraw();
}

async function skipPhase() {
  await invoke("skip");
  await redraw();
}

function lightDuration(mins) {
  for (const b of document.querySelectorAll(".db")) {
    b.classList.toggle("on", b.textContent.trim().startsWith(String(mins)));
  }
}

async function setDuration(mins) {
  await invoke("set_work_dur", { mins });
  lightDuration(mins);
  keepForWindow({ duration: mins });
  await redraw();
}

async function refillTank(kind) {
  drawRecord(await invoke(REFILLS[kind]));
}

async function floatAsPill() {
  try {
    await invoke("open_mini");
  } catch (e) {
    console.error("open_mini error:", e);
  }
}

// ---- press handling
//
// An action starts at the press, not at the release, so a control reacts at
// once and a press that drifts off the control still counts. The click the
// engine produces on release must then not run the action a second time: a
// handled press arms the swallowing of the next mouse-made click. A click
// made from the keyboard (detail 0) or by script is never swallowed.

const PRESSABLE = "button, .tank";
let swallowReleaseClick = false;

function pressToClick(e) {
  const target = e.target instanceof Element ? e.target.closest(PRESSABLE) : null;
  swallowReleaseClick = target !== null;
  if (!target) return;
  e.preventDefault();
  target.dispatchEvent(
    new MouseEvent("click", {
      bubbles: true,
      cancelable: true,
      composed: true,
      view: window,
      detail: 1,
      clientX: e.clientX,
      clientY: e.clientY,
      button: e.button,
    }),
  );
}

function swallowClickAfterPress(e) {
  if (!e.isTrusted || e.detail === 0 || !swallowReleaseClick) return;
  swallowReleaseClick = false;
  e.preventDefault();
  e.stopImmediatePropagation();
}

// ---- break overlay

const BREAK_KINDS = {
  long: { icon: "🌿", heading: "Long Break", sub: "TAKE A REAL BREAK · MOVE YOUR BODY" },
  short: { icon: "☕", heading: "Short Break", sub: "STAND UP · STRETCH · BREATHE" },
};

let stopBreakCountdown = () => {};

// Whether this document has shown an overlay: a revived page's start-up must
// not replace one that a "show-break" opened meanwhile.
let breakOverlayShown = false;

// What the overlays showed outlives the page's web process in the program's
// local storage, which every view of the program shares (a crash gives all
// windows but one a new view, whose session storage is empty) and which lives
// in memory for one run only. A break is known by its phase and the sessions
// done before it, which only grows while the program runs.
//
// One count per break, kept by every page that counts it, so that all the
// windows showing the break come back with one count.
const BREAK_COUNT_KEY = "verdalune.breakCount";
// Per window, by its label: whether it showed the overlay of the break it last
// saw ({phase, sessions_done, shown}), the summary it had open, if any, and
// the minutes of the duration button it lit, if it lit one.
const WINDOW_KEY = windowLabel() === null ? null : `verdalune.window.${windowLabel()}`;

// Without the storage a revived page counts from the break's full length and
// opens the overlay of any break, as it would with nothing kept.
function readKept(key) {
  try {
    return key === null ? null : JSON.parse(window.localStorage.getItem(key));
  } catch {
    return null;
  }
}

function writeKept(key, value) {
  try {
    if (key === null) return;
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Nothing is kept.
  }
}

function isBreak(kept, s) {
  return !!kept && kept.phase === s.phase && kept.sessions_done === s.sessions_done;
}

function keptForWindow() {
  const kept = readKept(WINDOW_KEY);
  return kept && typeof kept === "object" ? kept : {};
}

function keepForWindow(change) {
  if (WINDOW_KEY !== null) writeKept(WINDOW_KEY, Object.assign(keptForWindow(), change));
}

function keepBreakShown(s, shown) {
  keepForWindow({ break: { phase: s.phase, sessions_done: s.sessions_done, shown } });
}

// `at`: the wall-clock time at which `remaining` was the count.
function keepBreakCount(s, remaining, at) {
  writeKept(BREAK_COUNT_KEY, { phase: s.phase, sessions_done: s.sessions_done, remaining, at });
}

// The seconds of this break left when the count was kept, less the whole
// seconds since (a clock set back counts none), and how far into the next
// second the count is, so that every window counts on at the same moments;
// undefined when the count kept is another break's, or none is.
function keptBreakCount(s) {
  const kept = readKept(BREAK_COUNT_KEY);
  if (!isBreak(kept, s)) return undefined;
  if (!Number.isFinite(kept.remaining) || !Number.isFinite(kept.at)) return undefined;
  const since = Math.max(0, Date.now() - kept.at);
  return {
    remaining: Math.max(0, kept.remaining - Math.floor(since / 1000)),
    intoSecond: since % 1000,
  };
}

function el(tag, css, text, id) {
  const node = document.createElement(tag);
  node.style.cssText = css;
  if (text !== undefined) node.textContent = text;
  if (id) node.id = id;
  return node;
}

// `from`: the count of a break counted before the page was revived
// (keptBreakCount); without it the count starts at the break's full length.
function showBreakOverlay(s, from) {
  const long = s.phase === "long";
  const kind = BREAK_KINDS[long ? "long" : "short"];
  const total = (long ? s.long_break : s.short_break) * 60;
  let remaining = from === undefined ? total : Math.min(from.remaining, total);
  const intoSecond = from === undefined ? 0 : from.intoSecond;
  const exercise = s.exercise ? s.exercise : kind.sub;
  breakOverlayShown = true;
  keepBreakShown(s, true);

  // The replaced overlay's countdown must stop with it, or both would count.
  stopBreakCountdown();
  $("breakOverlay")?.remove();

  const overlay = el(
    "div",
    "position:fixed;inset:0;z-index:999;background:rgba(7,16,12,0.97);display:flex;" +
      "flex-direction:column;align-items:center;justify-content:center;padding:40px 28px;" +
      "font-family:'DM Mono',monospace;color:#e2f0ea;text-align:center;",
    undefined,
    "breakOverlay",
  );
  const countdown = el(
    "div",
    "font-size:52px;font-weight:300;letter-spacing:-0.03em;color:#ffffff;margin-bottom:8px;",
    formatClock(remaining),
    "overlayCountdown",
  );
  const track = el(
    "div",
    "width:100%;max-width:280px;height:3px;background:rgba(58,255,180,0.15);border-radius:3px;" +
      "overflow:hidden;margin-bottom:24px;",
  );
  const share = (left) => `${total > 0 ? (left / total) * 100 : 0}%`;
  const bar = el(
    "div",
    `height:100%;width:${share(remaining)};background:#3affb4;border-radius:3px;transition:width 1s linear;`,
    undefined,
    "overlayBar",
  );
  track.append(bar);
  const start = el(
    "button",
    "width:100%;max-width:280px;padding:14px;border-radius:10px;border:none;background:#3affb4;" +
      "color:#07100c;font-family:'Syne',sans-serif;font-size:13px;font-weight:800;" +
      "letter-spacing:0.05em;transition:all 0.2s;margin-bottom:10px;opacity:0.35;cursor:not-allowed;",
    "Start Work Session ▶",
    "overlayBtn",
  );
  start.disabled = true;
  const skip = el(
    "button",
    "width:100%;max-width:280px;padding:10px;border-radius:10px;" +
      "border:1px solid rgba(255,255,255,0.15);background:transparent;color:#aaaaaa;" +
      "font-family:'DM Mono',monospace;font-size:11px;letter-spacing:0.1em;cursor:pointer;" +
      "transition:all 0.2s;text-transform:uppercase;",
    "Skip break",
    "overlaySkip",
  );

  overlay.append(
    el("div", "font-size:48px;margin-bottom:16px;", kind.icon),
    el(
      "div",
      "font-family:'Syne',sans-serif;font-size:22px;font-weight:800;color:#3affb4;margin-bottom:6px;",
      kind.heading,
    ),
    el(
      "div",
      "font-size:10px;letter-spacing:0.18em;color:#7a9e8e;text-transform:uppercase;margin-bottom:28px;",
      kind.sub,
    ),
    countdown,
    el(
      "div",
      "font-size:10px;letter-spacing:0.18em;color:#7a9e8e;text-transform:uppercase;margin-bottom:32px;",
      "remaining",
    ),
    track,
    el(
      "div",
      "font-size:13px;color:#cceecc;margin-bottom:28px;padding:14px 20px;border-radius:10px;" +
        "background:rgba(58,255,180,0.08);border:1px solid rgba(58,255,180,0.18);text-align:center;" +
        "line-height:1.6;max-width:280px;",
      exercise,
    ),
    start,
    skip,
  );
  document.body.append(overlay);

  skip.addEventListener("mouseenter", () => {
    skip.style.color = "#ffffff";
    skip.style.borderColor = "rgba(255,255,255,0.3)";
  });
  skip.addEventListener("mouseleave", () => {
    skip.style.color = "#aaaaaa";
    skip.style.borderColor = "rgba(255,255,255,0.15)";
  });

  const enableStart = () => {
    start.disabled = false;
    start.style.opacity = "1";
    start.style.cursor = "pointer";
  };
  // The count's seconds began `intoSecond` ms ago: a revived page's first
  // firing comes when the kept count's next second ends.
  let lastFiring = performance.now() - intoSecond;
  // The wall-clock time of the count's last second.
  const countedAt = () => Date.now() - (performance.now() - lastFiring);
  keepBreakCount(s, remaining, countedAt());

  if (from !== undefined && remaining === 0) {
    // The count ran out before the page was revived: nothing left to count.
    enableStart();
    stopBreakCountdown = () => {};
  } else {
    // One second per firing. A firing that comes whole seconds late (a hidden
    // page whose timers the engine throttles) counts the seconds that passed,
    // so the break is not stretched.
    const fire = () => {
      const now = performance.now();
      const seconds = Math.max(1, Math.round((now - lastFiring) / 1000));
      lastFiring += seconds * 1000;
      remaining = Math.max(0, remaining - seconds);
      keepBreakCount(s, remaining, countedAt());
      countdown.textContent = formatClock(remaining);
      // A 5-minute break moves the bar by under a pixel a second: written
      // quietly, as the ring's and the tanks' steps are.
      const quiet = writeGeometry(bar, "width", share(remaining), track.clientWidth / 100, "");
      restoreTransitions(quiet ? [quiet] : []);
      if (remaining === 0) {
        clearInterval(timer);
        enableStart();
      }
    };
    // One timer id at a time: the first firing's, then the repeating one's
    // (the two kinds of timer share their ids and their clearing).
    let timer = setTimeout(() => {
      fire();
      if (remaining > 0) timer = setInterval(fire, 1000);
    }, 1000 - intoSecond);
    stopBreakCountdown = () => clearInterval(timer);
  }

  start.addEventListener("click", () => {
    if (!start.disabled) endBreak();
  });
  skip.addEventListener("click", () => endBreak());
}

async function endBreak() {
  stopBreakCountdown();
  writeKept(BREAK_COUNT_KEY, null);
  keepForWindow({ break: null });
  $("breakOverlay")?.remove();
  await invoke("dismiss_break");
  await redraw();
}

// ---- daily summary overlay

function gradeColour(value, good, fair) {
  if (value >= good) return "#3affb4";
  if (value >= fair) return "#ffcc44";
  return "#ff6644";
}

function focusText(mins) {
  const hours = Math.floor(mins / 60);
  return hours >= 1 ? `${hours}h ${mins % 60}m` : `${mins}m`;
}

function summaryRow(value, label, icon, colour) {
  const row = el(
    "div",
    "display:flex;justify-content:space-between;align-items:center;padding:11px 0;" +
      "border-bottom:1px solid rgba(255,255,255,0.07);",
  );
  row.append(
    el("span", "font-size:12px;color:#a0a0b4;letter-spacing:0.06em;", `${icon} ${label}`),
    el("span", `font-size:15px;font-weight:400;font-family:'DM Mono',monospace;color:${colour};`, String(value)),
  );
  return row;
}

async function showSummaryOverlay() {
  openSummaryOverlay(await invoke("get_daily_summary"));
}

// The overlay of the summary `d`; kept for this window while it is open, so
// that a revived page shows it again with the same figures.
function openSummaryOverlay(d) {
  $("summaryOverlay")?.remove();
  keepForWindow({ summary: d });

  const avg = d.avg_health;
  const score = Math.round(avg);
  const scoreColour = avg >= 80 ? "#3affb4" : avg >= 50 ? "#ffcc44" : "#ff6644";
  const grade = avg >= 80 ? "Great" : avg >= 60 ? "Okay" : avg >= 40 ? "Rough" : "Critical";
  const focus = focusText(d.focus_mins);

  const overlay = el(
    "div",
    "position:fixed;inset:0;z-index:998;background:rgba(8,8,10,0.97);display:flex;" +
      "flex-direction:column;align-items:center;justify-content:center;padding:28px 24px;" +
      "font-family:'DM Mono',monospace;",
    undefined,
    "summaryOverlay",
  );
  const box = el("div", "width:100%;max-width:320px;");

  const header = el(
    "div",
    "display:flex;justify-content:space-between;align-items:center;margin-bottom:20px;",
  );
  const titles = el("div", "");
  titles.append(
    el(
      "div",
      "font-family:'Syne',sans-serif;font-size:17px;font-weight:800;color:#ffffff;margin-bottom:3px;",
      "Today's Summary",
    ),
    el("div", "font-size:11px;color:#6e6e88;letter-spacing:0.08em;", d.date),
  );
  const close = el(
    "button",
    "width:30px;height:30px;border-radius:50%;background:rgba(255,255,255,0.08);" +
      "border:1px solid rgba(255,255,255,0.14);color:#cccccc;font-size:13px;cursor:pointer;" +
      "display:flex;align-items:center;justify-content:center;font-family:monospace;",
    "✕",
    "closeSummary",
  );
  header.append(titles, close);

  const card = el(
    "div",
    "background:rgba(255,255,255,0.04);border:1px solid rgba(255,255,255,0.1);border-radius:14px;" +
      "padding:20px;text-align:center;margin-bottom:14px;",
  );
  const scoreLine = el(
    "div",
    `font-family:'Syne',sans-serif;font-size:60px;font-weight:800;color:${scoreColour};` +
      "line-height:1;margin-bottom:6px;",
    String(score),
  );
  scoreLine.append(el("span", "font-size:26px;", "%"));
  card.append(
    el(
      "div",
      "font-size:10px;letter-spacing:0.18em;text-transform:uppercase;color:#7a7a96;margin-bottom:10px;",
      "Daily Health Score",
    ),
    scoreLine,
    el(
      "div",
      `font-size:11px;font-weight:700;letter-spacing:0.14em;text-transform:uppercase;color:${scoreColour};`,
      grade,
    ),
  );

  const rows = el(
    "div",
    "background:rgba(255,255,255,0.03);border:1px solid rgba(255,255,255,0.09);border-radius:12px;" +
      "padding:0 16px;margin-bottom:14px;",
  );
  rows.append(
    summaryRow(d.sessions, "Sessions", "⏱", gradeColour(d.sessions, 4, 2)),
    summaryRow(focus, "Focus time", "🧠", gradeColour(d.focus_mins, 60, 20)),
    summaryRow(d.blinks, "Blink checks", "👁", gradeColour(d.blinks, 8, 4)),
    summaryRow(d.water, "Water refills", "💧", gradeColour(d.water, 4, 2)),
    summaryRow(d.posture, "Posture resets", "🪑", gradeColour(d.posture, 4, 2)),
  );
  rows.lastChild.style.borderBottom = "none";

  const share = el(
    "button",
    "width:100%;padding:12px;border-radius:10px;background:rgba(255,255,255,0.07);" +
      "border:1px solid rgba(255,255,255,0.15);color:#cccccc;font-family:'DM Mono',monospace;" +
      "font-size:10px;letter-spacing:0.12em;text-transform:uppercase;cursor:pointer;",
    "Share #MyScreenToday",
    "shareSummaryBtn",
  );

  box.append(
    header,
    card,
    rows,
    el(
      "div",
      "font-family:'Syne',sans-serif;font-size:13px;font-style:italic;color:#cccccc;text-align:center;" +
        "padding:10px 0 14px;letter-spacing:0.02em;line-height:1.6;",
      `"${d.tagline}"`,
    ),
    share,
  );
  overlay.append(box);
  document.body.append(overlay);

  const closeSummary = () => {
    overlay.remove();
    keepForWindow({ summary: null });
  };
  close.addEventListener("click", closeSummary);
  share.addEventListener("click", () => shareSummary(d, focus));
  overlay.addEventListener("click", (e) => {
    if (e.target === overlay) closeSummary();
  });
}

function shareSummary(d, focus) {
  const text = [
    `My Verdalune score today: ${Math.round(d.avg_health)}% health`,
    `${d.sessions} sessions · ${focus} focus · ${d.blinks} blinks · ${d.water}x water`,
    `"${d.tagline}"`,
    "",
    `#MyScreenToday ${PRODUCT_URL}`,
  ].join("\n");
  // The compose page gets no handle on this page and no address of it.
  window.open(`${SHARE_HOST}${SHARE_PATH}?text=${encodeURIComponent(text)}`, "_blank", "noopener,noreferrer");
}

// ---- update check

async function checkForUpdate() {
  try {
    const metadata = await invoke("plugin:updater|check");
    if (metadata === null || metadata === undefined) return;
    const update = new Update(metadata);
    const pieces = [`Version ${update.version} is available.`];
    if (update.body) pieces.push(update.body);
    pieces.push("Install now?");
    const answer = await invoke("plugin:dialog|message", {
      message: pieces.join("\n\n"),
      title: "Update Available",
      kind: "info",
      buttons: "YesNo",
    });
    if (answer !== "Yes") return;
    await invoke("plugin:updater|download_and_install", { onEvent: new Channel(), rid: update.rid });
    await invoke("plugin:process|restart");
  } catch (e) {
    console.error("Update check failed:", e);
  }
}

// ---- start

async function initMainPage() {
  // What a window kept is its page's: a first load (a new window) starts with
  // nothing kept, and says so until its start-up is done. A page lost before
  // then comes back as a first load again: it had recorded nothing yet.
  const firstLoad = !revived() || keptForWindow().starting === true;
  if (firstLoad) writeKept(WINDOW_KEY, { starting: true });
  // Which duration button is lit is the page's own, not the record's: a
  // revived page lights the one its window lit.
  const duration = keptForWindow().duration;
  if (!firstLoad && Number.isInteger(duration)) lightDuration(duration);
  await waitForBridge();

  $("btnPlay").addEventListener("click", togglePlay);
  $("btnReset").addEventListener("click", resetTimer);
  $("btnSkip").addEventListener("click", skipPhase);
  $("btnMini").addEventListener("click", floatAsPill);
  $("btnSummary").addEventListener("click", showSummaryOverlay);
  $("tEyes").addEventListener("click", () => refillTank("blink"));
  $("tWater").addEventListener("click", () => refillTank("water"));
  $("tPosture").addEventListener("click", () => refillTank("posture"));
  for (const b of document.querySelectorAll(".db")) {
    const mins = parseInt(b.dataset.mins, 10);
    b.addEventListener("click", () => setDuration(mins));
  }

  document.addEventListener("mousedown", pressToClick, true);
  window.addEventListener("click", swallowClickAfterPress, true);

  await listen("state-update", (e) => drawRecord(e.payload));
  await listen("phase-changed", () => redraw());
  await listen("show-break", (e) => showBreakOverlay(e.payload));
  await listen(RESUME, () => redraw());
  await listen(WINDOW_FOCUS, () => redraw());

  // A revived page shows again the summary it had open.
  const summary = keptForWindow().summary;
  if (!firstLoad && summary && !$("summaryOverlay")) openSummaryOverlay(summary);

  const s = await invoke("get_state");
  drawRecord(s);
  if (firstLoad) {
    // A first load in a break (the eye-care window the break opened) missed
    // the break's "show-break" and shows no overlay for it.
    if (s.phase !== "work" && !breakOverlayShown) keepBreakShown(s, false);
    keepForWindow({ starting: false });
    return;
  }
  if (s.phase === "work" || breakOverlayShown) return;
  const seen = keptForWindow().break;
  if (!isBreak(seen, s) || seen.shown) {
    // A page revived during a break shows the overlay it showed, counting on
    // from the break's kept count; a break it has no word of began while it
    // was dead, and its "show-break" never reached it.
    showBreakOverlay(s, keptBreakCount(s));
  }
}

// Fitted before the page waits for anything, and again whenever the window's
// size changes (a view given its size only after the page loaded).
fitToWindow();
window.addEventListener("resize", fitToWindow);
initMainPage().then(() => setTimeout(checkForUpdate, UPDATE_CHECK_DELAY_MS));
