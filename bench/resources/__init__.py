"""The resource benchmark's parts: running the subjects and reading /proc
(runs, measure), the figures over the runs (figures, targets) and the results
file (report). bench/measure_resources.py puts them together."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The end-to-end tests' helpers start the sessions and drive the program.
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
