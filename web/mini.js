// The mini window's page: a floating pill with the ring, the phase, three
// gauge dots with the health figure, and play, expand and close buttons.
import { invoke, listen, waitForBridge, drawWhenVisible, RESUME, WINDOW_FOCUS } from "/assets/event-BvZoFCpL.js";

const C = 2 * Math.PI * 18;

const PHASE_COLOURS = { work: "#ff5c3a", short: "#3affb4" };
const OTHER_PHASE_COLOUR = "#5c8dff";
const PHASE_LABELS = { work: "FOCUS", short: "SHORT BREAK", long: "LONG BREAK" };

const GAUGES = [
  { key: "eyes", dot: "tdEyes", colour: "#5c8dff" },
  { key: "water", dot: "tdWater", colour: "#3affb4" },
  { key: "posture", dot: "tdPosture", colour: "#c77dff" },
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

function lerp(a, b, t) {
  return a + (b - a) * t;
}

// A running ring's end moves a fraction of a pixel each second; easing such a
// step would keep the engine drawing at 60 frames a second for nothing the eye
// can see. Small steps are written with the transition off; a reset, skip or
// new phase still sweeps. (The ring is drawn 1:1, one view-box unit a pixel.)
const QUIET_STEP_PX = 1.5;

function writeRingOffset(ring, offset) {
  const old = parseFloat(ring.style.strokeDashoffset);
  if (old === offset) return;
  if (Number.isFinite(old) && Math.abs(offset - old) < QUIET_STEP_PX) {
    // Only the offset jumps; a colour fade under way goes on.
    ring.style.transition = "stroke 1.5s ease";
    ring.style.strokeDashoffset = String(offset);
    getComputedStyle(ring).getPropertyValue("stroke-dashoffset");
    ring.style.transition = "";
  } else {
    ring.style.strokeDashoffset = String(offset);
  }
}

function renderPill(s) {
  $("ringTime").textContent = formatClock(s.secs_remaining);

  const ring = $("ringFill");
  const fraction = s.total_secs > 0 ? s.secs_remaining / s.total_secs : 0;
  writeRingOffset(ring, C * (1 - fraction));

  const colour = PHASE_COLOURS[s.phase] ?? OTHER_PHASE_COLOUR;
  ring.style.stroke = colour;

  const label = $("phaseLbl");
  label.textContent = PHASE_LABELS[s.phase] ?? PHASE_LABELS.long;
  label.style.color = s.running ? "rgba(255, 255, 255, 0.55)" : "rgba(255, 255, 255, 0.22)";

  for (const g of GAUGES) {
    const v = s[g.key];
    const dot = $(g.dot);
    dot.style.background = gaugeColour(v, g.colour);
    dot.classList.toggle("urgent", v < 25);
  }

  const h = Math.max(0, 100 - s.degradation);
  const health = $("healthTxt");
  health.textContent = `${Math.round(h)}%`;
  health.style.color = h > 70 ? "rgba(255, 255, 255, 0.2)" : h > 40 ? "#ffaa44" : "#ff4422";

  $("pill").classList.toggle("break-mode", s.phase !== "work");

  const d = s.degradation;
  const saturation = Math.round(lerp(100, 70, d / 100));
  const brightness = (Math.round(lerp(1, 0.85, d / 100) * 100) / 100).toFixed(2);
  $("pillInner").style.filter = `saturate(${saturation}%) brightness(${brightness})`;

  const play = $("miniPlay");
  play.textContent = s.running ? "⏸" : "▶";
  play.style.color = s.running ? colour : "rgba(255, 255, 255, 0.4)";
}

const drawRecord = drawWhenVisible(renderPill);

async function redraw() {
  drawRecord(await invoke("get_state"));
}

async function togglePlay() {
  const s = await invoke("get_state");
  await invoke(s.running ? "pause" : "start");
  await redraw();
}

async function closeMini() {
  await invoke("close_mini");
}

async function expandMini() {
  await invoke("open_main");
}

// The markup's click attributes call these by name.
window.togglePlay = togglePlay;
window.closeMini = closeMini;
window.expandMini = expandMini;

async function initMiniPage() {
  await waitForBridge();
  await listen("state-update", (e) => drawRecord(e.payload));
  await listen("phase-changed", () => redraw());
  await listen(RESUME, () => redraw());
  await listen(WINDOW_FOCUS, () => redraw());
  await redraw();
}

initMiniPage();
