"""The states a user leaves the program in, in the order one run of the program
passes through them: key, short name, description, target (per cent of one
core; "bare": at most the bare window's idle figure; (key, factor): at most
factor times the figure of the state with that key in the same run)."""

STATES = (
    ("stopped", "stopped", "stopped (timer not running), main window visible", "bare"),
    ("counting_main", "main", "counting, main window visible", 3.0),
    ("counting_hidden", "hidden", "counting, every window hidden (main closed to the tray)", 1.0),
    ("counting_mini", "mini", "counting, only the mini window visible", 3.0),
    ("break_overlay", "break", "break overlay shown (the page counts the break)", 2.0),
    ("summary", "summary", "counting, summary overlay open", 3.0),
    ("eye_care", "eye-care", "counting, main window and eye-care window (a second main page) open",
     3.0),
    # A quarter of an hour later (the wall clock moved on): the Eyes meter is
    # urgent on both pages, the others are not.
    ("urgent_main", "urgent", "counting, main window visible, the Eyes tank urgent (it glows)",
     ("counting_main", 2.0)),
    ("urgent_mini", "urgent mini", "counting, only the mini window visible, its Eyes dot urgent "
     "(it pulses)", ("counting_mini", 2.0)),
    ("urgent_break", "urgent break", "break overlay shown over the urgent Eyes tank",
     ("break_overlay", 1.2)),
)

# The state every other is also given as a ratio to.
REFERENCE = "counting_main"


def short_name(key):
    return next(short for k, short, _, _ in STATES if k == key)
