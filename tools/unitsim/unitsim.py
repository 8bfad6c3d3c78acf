#!/usr/bin/python3
"""Simulated Talvolog recorder unit(s); see README.md beside this file."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from usim.sim import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
