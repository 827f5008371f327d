"""The states a user leaves the program in, in the order one run of the program
passes through them: key, short name, description, target (per cent of one
core, or "bare": at most the bare window's idle figure)."""

STATES = (
    ("stopped", "stopped", "stopped (timer not running), main window visible", "bare"),
    ("counting_main", "main", "counting, main window visible", 3.0),
    ("counting_hidden", "hidden", "counting, every window hidden (main closed to the tray)", 1.0),
    ("counting_mini", "mini", "counting, only the mini window visible", 3.0),
    ("break_overlay", "break", "break overlay shown (the page counts the break)", 2.0),
    ("summary", "summary", "counting, summary overlay open", 3.0),
    ("eye_care", "eye-care", "counting, main window and eye-care window (a second main page) open",
     3.0),
)
