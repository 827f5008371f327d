// The page client module: the pages' one way to the shell. Commands go
// through the bridge object the shell injects at document start; events come
// back through callbacks registered on that object.

// Events the shell itself sends.
export const WINDOW_FOCUS = "vl://window-focus";
export const RESUME = "vl://resume";

const CHANNEL_PREFIX = "__CHANNEL__:";

function bridge() {
  return window.__VL_BRIDGE__;
}

// A progress channel: a callback the shell calls with each message of a long
// command. It travels in a command's arguments as "__CHANNEL__:<id>".
export class Channel {
  #onmessage = () => {};

  constructor() {
    this.id = bridge().callback((message) => this.#onmessage(message));
  }

  set onmessage(handler) {
    this.#onmessage = handler;
  }

  get onmessage() {
    return this.#onmessage;
  }

  toJSON() {
    return CHANNEL_PREFIX + this.id;
  }
}

// Posted messages are cloned, not stringified, so channels are turned into
// their wire form here.
function wireArgs(args) {
  const out = {};
  for (const [key, value] of Object.entries(args)) {
    out[key] = value instanceof Channel ? value.toJSON() : value;
  }
  return out;
}

// Resolves with the command's JSON reply; rejects with the error text.
export function invoke(cmd, args = {}) {
  const b = bridge();
  if (!b) return Promise.reject("the shell bridge is not available");
  return b.invoke(cmd, wireArgs(args));
}

// A native object held by the shell, known to the page by its resource id.
export class Resource {
  constructor(rid) {
    this.rid = rid;
  }

  close() {
    return invoke("plugin:resources|close", { rid: this.rid });
  }
}

// The self-updater's pending update.
export class Update extends Resource {
  constructor(metadata) {
    super(metadata.rid);
    this.available = true;
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date;
    this.body = metadata.body;
    this.rawJson = metadata.rawJson;
  }
}

export function unlisten(event, eventId) {
  return invoke("plugin:event|unlisten", { event, eventId });
}

// Subscribes to an event addressed to any window. Resolves, once the shell has
// confirmed, with a function that ends the subscription. The handler gets
// {event, id, payload}.
export async function listen(event, handler) {
  const handlerId = bridge().callback(handler);
  let eventId;
  try {
    eventId = await invoke("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: handlerId,
    });
  } catch (e) {
    bridge().unregisterCallback(handlerId);
    throw e;
  }
  return () => {
    bridge().unregisterCallback(handlerId);
    return unlisten(event, eventId);
  };
}

// True on a load that follows the death of this window's web process (the
// shell marks it before the page's scripts run): what the page held is gone,
// and events sent meanwhile never reached it. A first load is not marked.
export function revived() {
  return window.__VL_REVIVED__ === true;
}

// The label of the window showing this page ("main", "mini", "eye"), which the
// shell gives every load before the page's scripts run; null without one. A
// window keeps its label when a crash gives it a new view.
export function windowLabel() {
  const label = window.__VL_WINDOW__;
  return typeof label === "string" ? label : null;
}

// A page nobody sees does not draw each record: it keeps the latest one and
// draws that with `render` when it is shown again. Gives the function that
// draws a record, or keeps it while the page is hidden.
export function drawWhenVisible(render) {
  let undrawn = null;
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden" || undrawn === null) return;
    const s = undrawn;
    undrawn = null;
    render(s);
  });
  return (s) => {
    if (document.visibilityState === "hidden") {
      undrawn = s;
      return;
    }
    undrawn = null;
    render(s);
  };
}

// Resolves once the shell's bridge object exists, looking every 50 ms.
export function waitForBridge() {
  return new Promise((resolve) => {
    const look = () => {
      if (bridge()) resolve();
      else setTimeout(look, 50);
    };
    look();
  });
}
