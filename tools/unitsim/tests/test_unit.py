"""A simulated unit behaves like a unit over time: its buffer fills and is written out, its calls
go both ways, and units started together keep their own rhythm. Driven by an injected clock."""

import contextlib
import io
import os
import unittest

from usim import sim
from usim.unit import Unit

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                         "resources")


def options(*args):
    p = sim.build_parser()
    o = p.parse_args(["--cmd-port", "0", "--audio-port", "0", *args])
    sim.check_options(p, o)
    return o


class Clock:
    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


def run(units, clock, seconds, each_second=lambda second: None):
    for second in range(seconds):
        clock.now += 1
        for u in units:
            u.tick()
        each_second(second)


class UnitOverTimeTest(unittest.TestCase):
    def test_the_buffer_fills_while_recording_and_empties_when_written_out(self):
        clock = Clock()
        unit = Unit(0, options("--channels", "4"), clock)
        for ch in (0, 1):
            unit.call_start(ch, incoming="5551234")  # open until ended
        used = []
        run([unit], clock, 600, lambda s: used.append(unit.buffer_used))
        total = unit.opts.buffer_total
        self.assertGreater(max(used), total // 5)
        self.assertLess(max(used), total, "never stuck full")
        falls = sum(1 for a, b in zip(used, used[1:]) if b < a)
        rises = sum(1 for a, b in zip(used, used[1:]) if b > a)
        self.assertGreater(rises, falls)
        self.assertGreater(falls, 0)
        self.assertIn(0, used[len(used) // 2:], "emptied again within ten minutes")

    def test_calls_go_both_ways_and_units_ring_at_their_own_moments(self):
        clock = Clock()
        opts = options("--units", "200", "--channels", "8", "--call-every", "6",
                       "--call-length", "8")
        units = [Unit(i, opts, clock) for i in range(200)]
        starts = {}
        directions = set()
        for u in units:
            def started(packet, u=u):
                if packet[3] == 0x10 and packet[4] == 1:  # a call's start record
                    key = (int(clock.now), packet[5])
                    starts[key] = starts.get(key, 0) + 1
                    directions.add(u.channels[packet[5] - 1].call.activation)
            u.emit = started
        run(units, clock, 60)
        self.assertGreater(sum(starts.values()), 200 * 5)
        self.assertEqual(directions, {1, 2}, "incoming and outgoing calls")
        # Thirty-odd calls a second on eight channels: a few share a second and a channel, never
        # the whole crowd.
        self.assertLessEqual(max(starts.values()), 20)

    def test_the_description_gives_the_channel_count(self):
        self.assertEqual(options("--setup-dir", RESOURCES).channels, 4)
        self.assertEqual(options().channels, 4)
        self.assertEqual(options("--channels", "8").channels, 8)
        with self.assertRaises(SystemExit), contextlib.redirect_stderr(io.StringIO()):
            options("--setup-dir", RESOURCES, "--channels", "8")


if __name__ == "__main__":
    unittest.main()
