"""The configuration port's image: a unit set up from a description answers its defaults."""

import os
import socket
import struct
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.request

from usim.frames import cmd_crc

HERE = os.path.dirname(os.path.abspath(__file__))
ENTRY = os.path.join(os.path.dirname(HERE), "configsim.py")
SETUP = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(HERE))), "resources",
                     "setup.dat")


def request(seq, code, payload=b"", session=(0, 0)):
    head = b"$CMD" + struct.pack("<HHHHHIHII", 28 + len(payload), 0, seq, code, 0, 0,
                                 len(payload), *session)
    body = head + payload
    return body[:6] + struct.pack("<H", cmd_crc(body)) + body[8:]


class ConfigValuesTest(unittest.TestCase):
    def start(self, *args):
        proc = subprocess.Popen([sys.executable, ENTRY, "--port", "0", *args],
                                stdout=subprocess.PIPE, text=True)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.terminate)
        line = proc.stdout.readline().split()
        self.assertEqual(line[:2], ["configsim", "port"])
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.settimeout(3)
        sock.connect(("127.0.0.1", int(line[2])))
        self.addCleanup(sock.close)
        sock.send(request(1, 51, b"\0" * 20))
        reply = sock.recv(255)
        self.session = struct.unpack_from("<II", reply, 20)
        self.sock = sock
        return sock

    def read(self, number, length, channel=1):
        effective = number + (channel - 1) * length
        self.sock.send(request(2, 55, struct.pack("<HHHH", number, effective, length, channel),
                               self.session))
        reply = self.sock.recv(255)
        self.assertEqual(struct.unpack_from("<H", reply, 10)[0], 4)
        return reply[36:36 + length]

    def test_defaults_of_the_description_are_the_units_values(self):
        self.start("--values-from", SETUP)
        cases = [  # field, length, channel, value
            (1040, 2, 1, struct.pack("<H", 21)),        # DIGIT 1..65535
            (1120, 1, 3, bytes([8])),                   # SLIDER per channel
            (1130, 2, 4, struct.pack("<H", 60)),        # SPIN 1..3600
            (1140, 4, 2, struct.pack("<I", 100)),       # SPIN 0..20000
            (1100, 4, 1, struct.pack("<I", 1)),         # check box bits 0 (on) and 1 (off)
            (210, 3, 1, b"VXN"),
            (1170, 8, 2, b"CHAN02\0\0"),                # each channel's folder its own
            (1000, 4, 1, bytes([100, 0, 168, 192])),    # 192.168.0.100
        ]
        for number, length, channel, value in cases:
            with self.subTest(field=number, channel=channel):
                self.assertEqual(self.read(number, length, channel), value)
        # The unit's date is today's (day, month, year).
        day, month, year = struct.unpack("<BBH", self.read(1030, 4))
        self.assertEqual((year, month), time.localtime()[:2])
        self.assertGreaterEqual(day, 1)

    def test_the_web_server_serves_the_description_and_help_in_both_languages(self):
        proc = subprocess.Popen([sys.executable, ENTRY, "--port", "0", "--http-port", "0",
                                 "--setup-dir", os.path.dirname(SETUP)],
                                stdout=subprocess.PIPE, text=True)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.terminate)
        line = proc.stdout.readline().split()
        self.assertEqual(line[:2], ["configsim", "http"])
        base = "http://127.0.0.1:%s/" % line[2]

        def get(name):
            with urllib.request.urlopen(base + name, timeout=5) as r:
                return r.read()

        channels = []
        for name, code_page in (("setup.dat", "cp1252"), ("setupr.dat", "cp1251")):
            with self.subTest(description=name):
                text = get(name).decode(code_page)
                lines = text.splitlines()
                channels.append([l for l in lines if l.startswith("$CHANELS:")])
                pages = [l.split("HTML:")[1] for l in lines if "HTML:" in l]
                self.assertTrue(pages)
                for page in pages:
                    self.assertIn(b"<html>", get(page))
        self.assertIn("Регистратор", get("setupr.dat").decode("cp1251"))
        self.assertEqual(channels[0], channels[1], "one unit, one channel count")
        with self.assertRaises(urllib.error.HTTPError):
            get("nosuch.dat")

    def test_without_a_description_the_image_is_blank(self):
        self.start()
        self.assertEqual(self.read(1040, 2), b"\0\0")


if __name__ == "__main__":
    unittest.main()
