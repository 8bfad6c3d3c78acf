import os
import socket
import struct
import tempfile
import time
import unittest

from usim import frames

from .support import Desktop, SimProcess, parse_time

Q, UNK, BUSY, AREQ, AERR = (frames.QUERY, frames.UNKNOWN, frames.BUSY, frames.AUTHREQ,
                            frames.AUTHERR)


class SimCase(unittest.TestCase):
    ARGS = ()

    def setUp(self):
        self.sim = SimProcess("--time-period", "0.2", *self.ARGS)
        self.addCleanup(self.sim.close)
        self.desk = Desktop(self.sim.addr("cmd"))
        self.addCleanup(self.desk.close)


class Login(SimCase):
    ARGS = ("--login", "operator", "--channels", "8",
            "--model-number", "5", "--model-flag", "--firmware", "300",
            "--web-port", "8080", "--ftp-port", "2121")

    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.log = os.path.join(tmp.name, "trace.log")
        secret = os.path.join(tmp.name, "pw")
        with open(secret, "w") as f:
            f.write("s3cret\n")
        self.ARGS = self.ARGS + ("--password-file", secret, "--log", self.log)
        super().setUp()

    def test_login_is_asked_checked_and_then_opens_the_link(self):
        d = self.desk
        status, same, p1, p2 = d.call(frames.CONNECT)
        self.assertEqual((status, same), (Q, True))
        self.assertEqual((p1 & 0xFF, (p1 >> 8) & 0x7F, p1 >> 15, p2), (8, 5, 1, 0x10000))
        # Until AUTH every command, sequenced or direct, is answered AUTHREQ.
        self.assertEqual(d.call(frames.CHECKVER)[:2], (AREQ, True))
        d.send(frames.WDTRESET)
        self.assertEqual(d.reply()[:2], (AREQ, 0))
        # No events reach a desktop that has not logged in.
        self.assertEqual(d.quiet(0.3), [])

        for login, password in [("operator", "wrong"), ("operato", "s3cret"), ("", "")]:
            with self.subTest(login=login, password=password):
                d.send(frames.AUTH, payload=frames.auth_payload(login, password))
                self.assertEqual(d.reply()[:2], (AERR, 0))
        d.send(frames.AUTH, payload=frames.auth_payload("operator", "s3cret"))
        self.assertEqual(d.reply()[:2], (Q, 0))

        status, same, p1, p2 = d.call(frames.CHECKVER)
        self.assertEqual((status, same, p1, p2 >> 16, p2 & 0xFFFF), (Q, True, 300, 8080, 2121))
        parse_time(d.event(0x01))  # the clock now comes every period
        st = self.sim.stats()
        self.assertEqual((st["auth_fail"], st["auth_ok"], st["authreq_tx"]), (3, 1, 2))
        # Every datagram is traced, the password never.
        with open(self.log) as f:
            trace = f.read()
        self.assertIn("< 127.0.0.1:%d CONNECT seq=1" % d.sock.getsockname()[1], trace)
        self.assertIn("AUTHERR seq=0", trace)
        self.assertIn("login='operator' password=(hidden)", trace)
        self.assertNotIn("s3cret", trace)
        self.assertNotIn(b"s3cret".hex(" "), trace)

    def test_a_new_connect_asks_for_login_again(self):
        d = self.desk
        d.call(frames.CONNECT)
        d.send(frames.AUTH, payload=frames.auth_payload("operator", "s3cret"))
        self.assertEqual(d.reply()[0], Q)
        self.assertEqual(d.call(frames.CONNECT)[0], Q)
        self.assertEqual(d.call(frames.FLASHBUFFER, 1)[0], AREQ)


class RefusedLogin(SimCase):
    ARGS = ("--login", "a", "--password", "b", "--refuse-login")

    def test_even_the_right_password_is_refused(self):
        d = self.desk
        d.call(frames.CONNECT)
        d.send(frames.AUTH, payload=frames.auth_payload("a", "b"))
        self.assertEqual(d.reply()[:2], (AERR, 0))
        self.assertEqual(d.call(frames.CHECKVER)[0], AREQ)


class Commands(SimCase):
    ARGS = ("--channels", "4", "--unit-id", "ABCDEFGHIJK", "--storage-type", "3",
            "--model", "vxn3",
            "--free-kb", "2500000", "--cpu-load", "9")

    def setUp(self):
        super().setUp()
        self.assertEqual(self.desk.call(frames.CONNECT)[:2], (Q, True))

    def test_replies_by_command(self):
        d = self.desk
        cases = [
            ("unknown code", 77, 0, 0, UNK),
            ("status value as code", 4, 0, 0, UNK),
            ("flash buffer", frames.FLASHBUFFER, 1, 0, Q),
            ("channel record", frames.CHANNELRECORD, 1, 3, Q),
            ("channel out of range", frames.SETCHANNELSTATE, 1, 40, Q),
        ]
        for name, code, p1, p2, status in cases:
            with self.subTest(name):
                seq = d.send(code, p1, p2, seq=0x1234)
                self.assertEqual(d.reply()[:2], (status, seq))
        st = self.sim.stats()
        self.assertEqual((st["cmd_unknown"], st["bad_channel"], st["cmd_flashbuffer"]), (2, 1, 1))

    def test_channel_switches_send_state_events(self):
        d = self.desk
        cases = [
            (frames.SETCHANNELSTATE, 0, 1, 2, 3, 0),   # idle: line state 3
            (frames.CHANNELRECORD, 1, 1, 2, 3, 1),     # recording: write flag set
            (frames.SETCHANNELSTATE, 1, 1, 2, 1, 1),   # work: line state 1
            (frames.CHANNELRECORD, 0, 3, 4, 1, 0),
        ]
        for code, on, ch, ch1, line, write in cases:
            with self.subTest(code=code, on=on, ch=ch):
                d.send(code, on, ch)
                p = d.event(0x08, channel=ch1)
                self.assertEqual((len(p), p[4], p[6], p[7]), (8, 0, line, write))
        self.assertEqual(self.sim.control("get channel 2"),
                         "ok channel=2 line=1 write=1 record=1 call=0")

    def test_getstatus_answers_with_event_packets(self):
        d = self.desk
        d.send(frames.GETSTATUS, 1 | 4 | 8)
        got = d.quiet(0.25)
        got = [p for p in got if p[:3] == b"\x40\x2B\x21"]
        kinds = [(p[3], p[5]) for p in got]
        for want in [(4, 0), (4, 1), (4, 4), (8, 1), (8, 4), (1, 0)]:
            self.assertIn(want, kinds)
        unit = next(p for p in got if p[3] == 4 and p[5] == 0)
        self.assertEqual((len(unit), unit[6:17], unit[45]), (46, b"ABCDEFGHIJK", 3))
        ch2 = next(p for p in got if p[3] == 4 and p[5] == 2)
        self.assertEqual(len(ch2), 37)
        t = parse_time(next(p for p in got if p[3] == 1))
        self.assertEqual((t["free"], t["block_len"], t["model"], t["cpu"]), (2500000, 8, 165, 9))
        self.assertEqual(t["length"], 6 + 15 + 8)
        # Nothing but events answers GETSTATUS.
        self.assertFalse([p for p in got if p[:4] == b"$CMD"])

    def test_synctime_sets_the_unit_clock(self):
        d = self.desk
        for name, bad in [("month 13", struct.pack("<8H", 2031, 13, 3, 2, 3, 4, 5, 0)),
                          ("short", struct.pack("<4H", 2031, 1, 3, 2))]:
            with self.subTest(name):
                d.send(frames.SYNCTIME, payload=bad)
                self.assertEqual(d.reply()[:2], (Q, 0))
        self.assertEqual(self.sim.stats()["synctime_bad"], 2)
        payload = struct.pack("<8H", 2030, 1, 3, 2, 3, 4, 5, 0)
        d.send(frames.SYNCTIME, payload=payload)
        self.assertEqual(d.reply()[:2], (Q, 0))
        clock = parse_time(d.event(0x01))["clock"]
        self.assertEqual(clock[:5], (2030, 1, 2, 3, 4))
        self.assertIn(clock[5], range(5, 8))
        self.assertTrue(self.sim.control("get clock").startswith("ok clock=2030-01-02 03:04:"))

    def test_busy_then_accepted_on_resend(self):
        d = self.desk
        self.assertEqual(self.sim.control("busy next 1"), "ok")
        seq = d.send(frames.CHANNELEXAM, 0, 1)
        self.assertEqual(d.reply()[:2], (BUSY, seq))
        d.send(frames.CHANNELEXAM, 0, 1, seq=seq)
        self.assertEqual(d.reply()[:2], (Q, seq))
        self.assertEqual(self.sim.stats()["busy_tx"], 1)

    def test_bad_crc_and_junk_are_dropped(self):
        d = self.desk
        frame = bytearray(frames.build_frame(frames.CHECKVER, 9))
        frame[6] ^= 1
        d.sock.send(bytes(frame))
        d.sock.send(b"$CMD\x30\x00" + bytes(20))  # length beyond the datagram
        d.sock.send(b"\x55\xAA")
        replies = [p for p in d.quiet(0.25) if p[:4] == b"$CMD"]
        self.assertEqual(replies, [])
        st = self.sim.stats()
        self.assertEqual((st["rx_bad_crc"], st["rx_malformed"], st["cmd_checkver"]), (1, 2, 0))

    def test_calls_send_log_records(self):
        d = self.desk
        self.assertEqual(self.sim.control("call start 2 5551234"), "ok")
        start = d.event(0x10)
        self.assertEqual(list(start[4:9]), [1, 2, 0x11, 1, 0x53])  # act 1, line state 1
        self.assertEqual(start[9:16], b"5551234")
        self.assertEqual(self.sim.control("call start 2"),
                         "error a call is already open on channel 2")
        time.sleep(0.1)
        self.assertEqual(self.sim.control("call end 2"), "ok")
        end = d.event(0x10)
        self.assertEqual(list(end[4:9]), [3, 2, 0x11, 1, 0xFF])
        self.assertEqual(len(end), 112)
        ring, duration = struct.unpack_from("<II", end, 49)
        self.assertEqual(ring, 2000)
        self.assertGreaterEqual(duration, 100)
        self.assertEqual(end[72:80], b"CHANNEL2")
        # After the end the channel is at rest again.
        self.assertEqual(d.event(0x08, channel=2)[6:8], b"\x01\x00")
        self.assertEqual(self.sim.control("call end 2"), "error no call open on channel 2")

    def test_power_off_reports_then_falls_silent(self):
        d = self.desk
        self.assertEqual(self.sim.control("power off"), "ok")
        self.assertEqual(d.event(0x20)[:6], b"\x40\x2B\x21\x20\x00\x00")
        d.send(frames.CONNECT)
        self.assertEqual(d.quiet(0.3), [])
        self.sim.control("power on")
        self.assertEqual(d.call(frames.CONNECT)[0], Q)
        self.assertEqual(self.sim.stats()["rx_while_off"], 1)

    def test_disconnect_ends_the_events(self):
        d = self.desk
        d.event(0x01)
        d.send(frames.DISCONNECT)
        time.sleep(0.05)
        self.assertEqual(d.quiet(0.3), [])
        self.assertEqual(self.sim.stats()["clients"], 0)


class PeriodicWork(SimCase):
    ARGS = ("--time-period", "0.05", "--call-every", "0.2", "--call-length", "0.25",
            "--continue-every", "0.1", "--flush-secs", "5")

    def test_automatic_calls_take_channels_in_turn(self):
        d = self.desk
        d.call(frames.CONNECT)
        records = []
        end = time.monotonic() + 3
        while len([r for r in records if r[0] == 3]) < 2 and time.monotonic() < end:
            p = d.event(0x10)
            if records or p[4] == 1:  # from the first call that starts after CONNECT
                records.append((p[4], p[5]))
        start = records[0][1]  # each unit begins on a channel of its own
        first = [t for t, ch in records if ch == start]
        self.assertEqual((first[0], first[-1]), (1, 3))
        self.assertIn(2, first)  # at least one continue record in between
        self.assertIn((1, start % 4 + 1), records)  # the next call takes the next channel
        self.assertEqual(self.sim.control("calls off"), "ok")

    def test_flash_buffer_shows_in_the_time_packet(self):
        d = self.desk
        d.call(frames.CONNECT)
        self.assertEqual(d.call(frames.FLASHBUFFER, 1)[0], Q)
        d.event(0x01)  # one that may have left before the command
        t = parse_time(d.event(0x01))
        self.assertEqual((t["flush"], t["used"], t["total"]), (1, 0, 1024))


class Faults(unittest.TestCase):
    def test_fault_switches(self):
        cases = [
            ("--drop", "rx_dropped"),
            ("--bad-crc", "bad_crc_tx"),
        ]
        for switch, counter in cases:
            with self.subTest(switch):
                sim = SimProcess(switch, "1")
                d = Desktop(sim.addr("cmd"))
                try:
                    d.send(frames.CONNECT)
                    got = d.quiet(0.25)
                    if switch == "--drop":
                        self.assertEqual(got, [])
                    else:
                        self.assertEqual(len(got), 1)
                        with self.assertRaises(frames.FrameError):
                            frames.parse_frame(got[0])
                    self.assertEqual(sim.stats()[counter], 1)
                finally:
                    d.close()
                    sim.close()

    def test_delay_and_control_switches(self):
        sim = SimProcess("--delay-ms", "300")
        d = Desktop(sim.addr("cmd"))
        try:
            t0 = time.monotonic()
            self.assertEqual(d.call(frames.CONNECT)[0], Q)
            self.assertGreaterEqual(time.monotonic() - t0, 0.28)
            for line, reply in [("set fault delay_ms 0", "ok"), ("set fault busy 1", "ok"),
                                ("set fault busy 2", "error share must lie in 0..1"),
                                ("set fault nosuch 1", "error unknown fault nosuch")]:
                self.assertEqual(sim.control(line), reply)
            self.assertEqual(d.call(frames.SETCHANNELSTATE, 1, 0)[0], BUSY)
            self.assertEqual(d.call(frames.CONNECT)[0], Q)  # CONNECT is never turned away
        finally:
            d.close()
            sim.close()


class ManyUnits(unittest.TestCase):
    def test_two_hundred_units_on_their_own_addresses(self):
        sim = SimProcess("--units", "200", "--spread", "addr", "--channels", "2")
        self.addCleanup(sim.close)
        cmd = [sim.addr("cmd", i) for i in range(200)]
        self.assertEqual(cmd[199][0], "127.0.0.200")
        self.assertEqual(len({a for a, _ in cmd}), 200)
        for i in (0, 123, 199):
            d = Desktop(cmd[i])
            try:
                status, _, p1, _ = d.call(frames.CONNECT)
                self.assertEqual((status, p1 & 0xFF), (Q, 2))
            finally:
                d.close()
        self.assertTrue(sim.control("unit all stats").startswith("ok units=200 "))
        self.assertEqual(sim.control("unit all stats").split()[2], "rx_datagrams=3")
        # Idle units cost next to nothing.
        def cpu():
            with open("/proc/%d/stat" % sim.proc.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / float(os.sysconf("SC_CLK_TCK"))
        before = cpu()
        time.sleep(0.5)
        self.assertLess(cpu() - before, 0.15)

    def test_ports_follow_the_stride(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        base = s.getsockname()[1]
        s.close()
        base = min(base, 60000)
        sim = SimProcess("--units", "3", "--spread", "port", "--port-stride", "3",
                         "--cmd-port", str(base), "--audio-port", str(base + 1))
        self.addCleanup(sim.close)
        self.assertEqual([sim.addr("cmd", i)[1] for i in range(3)], [base, base + 3, base + 6])
        self.assertEqual(sim.addr("audio", 2)[1], base + 7)


if __name__ == "__main__":
    unittest.main()
