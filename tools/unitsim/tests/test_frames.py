import struct
import unittest

from usim import frames


class CrcAndFrame(unittest.TestCase):
    def test_known_answers(self):
        cases = [
            (b"123456789", 0xBEEF),
            (b"", 0),
        ]
        for data, crc in cases:
            with self.subTest(data=data):
                self.assertEqual(frames.cmd_crc(data), crc)

    def test_documented_request_frames(self):
        cases = [
            ((frames.CONNECT, 1), "24 43 4D 44 14 00 78 9E 01 00 64 00 00 00 00 00 00 00 00 00"),
            ((frames.WDTRESET, 0), "24 43 4D 44 14 00 48 39 00 00 67 00 00 00 00 00 00 00 00 00"),
        ]
        for (code, seq), text in cases:
            with self.subTest(code=code):
                frame = frames.build_frame(code, seq)
                self.assertEqual(frame, bytes.fromhex(text))
                parsed = frames.parse_frame(frame)
                self.assertEqual((parsed.code, parsed.seq), (code, seq))

    def test_payload_and_parameters_round_trip(self):
        frame = frames.build_frame(frames.CHANNELEXAM, 7, 1, 0x12340502, b"xyz")
        self.assertEqual(len(frame), 23)
        # param2 starts at offset 14: the header is packed.
        self.assertEqual(struct.unpack_from("<I", frame, 14)[0], 0x12340502)
        f = frames.parse_frame(frame)
        self.assertEqual((f.seq, f.code, f.p1, f.p2, f.payload), (7, 107, 1, 0x12340502, b"xyz"))

    def test_bad_frames_are_refused(self):
        good = frames.build_frame(frames.GETSTATUS, 0, 1)
        longer = bytearray(frames.build_frame(frames.AUTH, 0, 0, 0, bytes(40)))
        cases = [
            ("flipped byte", good[:12] + b"\x02" + good[13:], "BADCRC"),
            ("short", good[:19], "NOTCMD"),
            ("not a frame", b"HELLO" + bytes(20), "NOTCMD"),
            ("length beyond datagram", bytes(longer[:40]), "BADLEN"),
            ("length below header", good[:4] + b"\x10\x00" + good[6:], "BADLEN"),
            ("corrupt crc flag", frames.build_frame(100, 1, corrupt_crc=True), "BADCRC"),
        ]
        for name, data, why in cases:
            with self.subTest(name):
                with self.assertRaises(frames.FrameError) as cm:
                    frames.parse_frame(data)
                self.assertEqual(str(cm.exception), why)

    def test_auth_fields_are_cut_and_zero_filled(self):
        p = frames.auth_payload("A" * 25, "")
        self.assertEqual(len(p), 40)
        self.assertEqual(p[:20], b"A" * 20)  # no terminating zero
        self.assertEqual(p[20:], bytes(20))
        self.assertEqual(frames.auth_payload("ab", "cd")[:3], b"ab\0")


class EventLayouts(unittest.TestCase):
    def test_time_packet_model_block(self):
        # block length = channels + 4 and counts itself
        for channels, length in [(2, 6), (4, 8), (32, 36)]:
            with self.subTest(channels=channels):
                p = frames.time_packet((2026, 12, 16, 7, 8, 9), 123456, True, 5, 1024,
                                       164, 4, 9, range(10, 10 + channels))
                self.assertEqual(p[:6], b"\x40\x2B\x21\x01\x00\x00")
                self.assertEqual(list(p[6:12]), [9, 8, 7, 16, 12, 26])
                self.assertEqual(struct.unpack_from("<IBHH", p, 12), (123456, 1, 5, 1024))
                self.assertEqual(p[21], length)
                self.assertEqual(list(p[22:25]), [164, 4, 9])
                self.assertEqual(list(p[25:]), list(range(10, 10 + channels)))
                self.assertEqual(len(p), 6 + 15 + length)

    def test_information_and_state_packets(self):
        u = frames.unit_info_packet("ABCDEFGHIJKLM", "D" * 30, bytes(range(1, 9)), 3)
        self.assertEqual(len(u), 46)
        self.assertEqual(u[3:6], b"\x04\x00\x00")
        self.assertEqual(u[6:17], b"ABCDEFGHIJK")  # 11 characters, no terminator
        self.assertEqual(u[17:37], b"D" * 20)
        self.assertEqual(u[37:45], bytes(range(1, 9)))
        self.assertEqual(u[45], 3)
        c = frames.channel_info_packet(5, "105", "Line 5")
        self.assertEqual((len(c), c[5]), (37, 5))
        self.assertEqual(c[6:17], b"105" + bytes(8))
        self.assertEqual(frames.channel_state_packet(2, 3, True),
                         b"\x40\x2B\x21\x08\x00\x02\x03\x01")

    def test_log_record_fields_follow_mask_order(self):
        loc = [("CHANNEL1", ""), ("20261216", ""), ("000001", "WAV")]
        fields = {0: "5551234", 1: "", 2: 2000, 3: 61000, 4: ("000001", "WAV"),
                  5: 976044, 6: loc, 7: (1, 0)}
        p = frames.log_packet(frames.LOG_END, 3, 1, 2, True, fields)
        self.assertEqual(len(p), 9 + 20 + 20 + 4 + 4 + 11 + 4 + 35 + 5)
        self.assertEqual(list(p[3:9]), [0x10, 3, 3, 0x21, 1, 0xFF])
        self.assertEqual(p[9:16], b"5551234")
        self.assertEqual(struct.unpack_from("<II", p, 49), (2000, 61000))
        self.assertEqual(p[57:68], b"000001\0\0WAV")
        self.assertEqual(struct.unpack_from("<I", p, 68)[0], 976044)
        self.assertEqual(p[72:80], b"CHANNEL1")
        self.assertEqual(p[84:92], b"20261216")
        self.assertEqual(p[96:107], b"000001\0\0WAV")
        self.assertEqual(struct.unpack_from("<IB", p, 107), (1, 0))
        # Only the masked fields are packed.
        short = frames.log_packet(frames.LOG_CONTINUE, 1, 1, 1, False, {3: 5000})
        self.assertEqual(short[8], 0x08)
        self.assertEqual(struct.unpack_from("<I", short, 9)[0], 5000)
        self.assertEqual(len(short), 13)


class AudioLayouts(unittest.TestCase):
    def test_frame_sizes_and_header(self):
        payloads = {"pcm": bytes(1280), "mp3": frames.silent_mp3_frame(),
                    "melp": frames.melp_pattern()}
        for coding, size in [("pcm", 1288), ("mp3", 296), ("melp", 35)]:
            with self.subTest(coding=coding):
                f = frames.audio_frame(8000, 4, payloads[coding])
                self.assertEqual(len(f), size)
                self.assertEqual(f[:2], b"\x36\x67")
                self.assertEqual(struct.unpack_from("<HH", f, 2), (8000, 4))

    def test_silent_mp3_header_describes_a_288_byte_frame(self):
        h = frames.silent_mp3_frame()[:4]
        self.assertEqual(h[0], 0xFF)
        self.assertEqual(h[1] >> 5, 7)             # rest of the sync
        self.assertEqual((h[1] >> 3) & 3, 0)       # MPEG 2.5
        self.assertEqual((h[1] >> 1) & 3, 1)       # layer III
        bitrate = (0, 8, 16, 24, 32)[h[2] >> 4] * 1000
        rate = (11025, 12000, 8000)[(h[2] >> 2) & 3]
        self.assertEqual(72 * bitrate // rate + ((h[2] >> 1) & 1), 288)
        self.assertEqual(h[3] >> 6, 3)             # mono


if __name__ == "__main__":
    unittest.main()
