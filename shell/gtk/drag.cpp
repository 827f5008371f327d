#include "shell/gtk/drag.h"

#include "shell/gtk/page_address.h"

namespace shell::gtk {

namespace {

// Rules come from the raw text of <style> elements: comments are removed,
// then each "selector { body }" whose body declares the region is kept (also
// inside @media blocks). For a pressed element the nearest ancestor-or-self
// that declares a region decides; within one element the style attribute
// wins, then the last matching rule. Specificity is not weighed: the pages
// declare regions on distinct elements.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window.__VL_DRAG__) return;
  Object.defineProperty(window, '__VL_DRAG__', { value: true, enumerable: false });
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.vl_drag;
  if (!handler) return;
  const DECL = /(?:-webkit-)?app-region\s*:\s*(no-drag|drag)\b/i;

  function rulesOf(text, out) {
    text = text.replace(/\/\*[\s\S]*?\*\//g, '');
    let i = 0;
    while (i < text.length) {
      const open = text.indexOf('{', i);
      if (open < 0) break;
      // Text after the last ; or } before the brace: skips @import lines and
      // the ends of blocks.
      let head = text.slice(i, open);
      head = head.slice(Math.max(head.lastIndexOf(';'), head.lastIndexOf('}')) + 1).trim();
      if (head.startsWith('@')) { i = open + 1; continue; }
      const close = text.indexOf('}', open);
      if (close < 0) break;
      const m = DECL.exec(text.slice(open + 1, close));
      if (m && head) out.push({ selector: head, region: m[1].toLowerCase() });
      i = close + 1;
      while (i < text.length && /[\s}]/.test(text[i])) i++;
    }
    return out;
  }

  function collect() {
    const out = [];
    for (const style of document.querySelectorAll('style')) rulesOf(style.textContent || '', out);
    return out;
  }

  function regionOf(el, rules) {
    for (let node = el; node && node.nodeType === 1; node = node.parentElement) {
      const inline = DECL.exec(node.getAttribute('style') || '');
      if (inline) return inline[1].toLowerCase();
      let found = null;
      for (const rule of rules) {
        try { if (node.matches(rule.selector)) found = rule.region; } catch (e) { /* bad selector */ }
      }
      if (found) return found;
    }
    return null;
  }

  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.detail > 1) return;
    if (regionOf(e.target, collect()) !== 'drag') return;
    e.preventDefault();
    handler.postMessage(null);
  }, true);
})();
)JS";

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& w = *static_cast<WindowRecord*>(data);
    if (event->type == GDK_BUTTON_PRESS) {
        w.press = PressState{true, event->button, event->x_root, event->y_root, event->time};
    }
    return FALSE;
}

gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& w = *static_cast<WindowRecord*>(data);
    if (event->button == w.press.button) w.press.down = false;
    return FALSE;
}

void on_drag_message(WebKitUserContentManager*, JSCValue*, gpointer data) {
    auto& w = *static_cast<WindowRecord*>(data);
    if (!shows_own_page(w.view)) return;
    start_window_drag(w);
}

}  // namespace

std::string_view drag_region_script() { return kScript; }

bool start_window_drag(WindowRecord& w) {
    // The message comes after the press; a button released meanwhile must not
    // start a move, or the window would follow the pointer with no button held.
    if (!w.press.down || w.press.button != GDK_BUTTON_PRIMARY) return false;
    w.press.down = false;
    const int x = static_cast<int>(w.press.x_root);
    const int y = static_cast<int>(w.press.y_root);
    const int button = static_cast<int>(w.press.button);
    auto* window = GTK_WINDOW(w.window);
    if (w.app->seams.begin_move_drag) {
        w.app->seams.begin_move_drag(window, button, x, y, w.press.time);
    } else {
        gtk_window_begin_move_drag(window, button, x, y, w.press.time);
    }
    return true;
}

void connect_drag_handler(WindowRecord& w) {
    webkit_user_content_manager_register_script_message_handler(w.content.get(), "vl_drag");
    // Disconnected, and the handler unregistered, when the record goes.
    g_signal_connect(w.content.get(), "script-message-received::vl_drag",
                     G_CALLBACK(on_drag_message), &w);
}

void connect_press_tracking(WindowRecord& w, GtkWidget* view) {
    // Disconnected with the view's other handlers that get the record.
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), &w);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), &w);
}

}  // namespace shell::gtk
