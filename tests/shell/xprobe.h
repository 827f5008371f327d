// What the X server knows of a window, and input as a user or a window
// manager would give it. Kept apart: Xlib's macros clash with C++ names.
#pragma once

#include <gtk/gtk.h>

#include <set>
#include <string>
#include <vector>

namespace verdalune::testkit {

struct XState {
    int x = 0;  // of the window's top-left corner on the root window
    int y = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    std::set<std::string> net_wm_state;
    bool undecorated = false;  // Motif hints ask for no decorations
    bool fixed_size = false;   // minimum and maximum size hints equal the size
};

XState observe(GtkWidget* window);

// The WM_DELETE_WINDOW message a window manager sends for the close button.
void send_close_button(GtkWidget* window);

// Moves the pointer to root coordinates and presses and releases the primary
// button there (XTest, as real input).
void pointer_to(int x, int y);
void primary_button(bool down);
void pointer_button(int button, bool down);

// Presses the keys (keysyms) in order and releases them in reverse, as a
// chord such as Shift+F10.
void key_chord(const std::vector<unsigned long>& keysyms);

// Gives the window the keyboard focus, as a window manager does when the
// user activates it.
void give_focus(GtkWidget* window);

// The windows on screen that no window manager places: menus, pop-ups and
// tooltips (mapped, override-redirect children of the root window).
std::set<unsigned long> shown_popups();

}  // namespace verdalune::testkit
