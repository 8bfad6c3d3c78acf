import os
import socket
import struct
import tempfile
import time
import unittest

from usim import frames

from .support import Desktop, SimProcess

EXAM = frames.CHANNELEXAM


def exam_param(channel, port=0, code=0):
    return channel | code << 8 | port << 16


def audio_socket(unit_audio, bind="127.0.0.1"):
    """The desktop's audio socket: connected to the unit's audio port."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((bind, 0))
    s.connect(unit_audio)
    s.settimeout(2.0)
    return s


def split_frames(data, size):
    assert len(data) % size == 0, len(data)
    out = []
    for i in range(0, len(data), size):
        magic, rate, coding = struct.unpack_from("<HHH", data, i)
        out.append((magic, rate, coding, data[i + 8:i + size]))
    return out


def tone_hz(pcm, rate):
    samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm)
    ups = sum(1 for a, b in zip(samples, samples[1:]) if a < 0 <= b)
    return ups * rate / len(samples)


def drain(sock, seconds):
    got = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        sock.settimeout(max(0.01, end - time.monotonic()))
        try:
            got.append(sock.recv(65536))
        except socket.timeout:
            break
    return got


class KeepAliveStream(unittest.TestCase):
    def setUp(self):
        self.sim = SimProcess("--firmware", "259", "--keepalive-timeout", "0.2")
        self.addCleanup(self.sim.close)
        self.desk = Desktop(self.sim.addr("cmd"))
        self.addCleanup(self.desk.close)
        self.assertEqual(self.desk.call(frames.CONNECT)[0], frames.QUERY)

    def test_stream_follows_keepalives_and_stops_without_them(self):
        audio = audio_socket(self.sim.addr("audio"))
        self.addCleanup(audio.close)
        # Listening to channel 2 with port 0: nothing flows before a keep-alive.
        self.assertEqual(self.desk.call(EXAM, 1, exam_param(1))[0], frames.QUERY)
        self.assertEqual(drain(audio, 0.2), [])
        got = []
        for _ in range(4):
            audio.send(frames.KEEPALIVE)
            got += drain(audio, 0.1)
        self.assertGreaterEqual(len(got), 3)
        for data in got:
            self.assertEqual(len(data), 1288)
            magic, rate, coding, pcm = split_frames(data, 1288)[0]
            self.assertEqual((magic, rate), (0x6736, 8000))
            self.assertNotIn(coding, (1, 4))
        # Channel 2 sounds 100 Hz above channel 1's 1000 Hz.
        self.assertAlmostEqual(tone_hz(b"".join(d[8:] for d in got), 8000), 1100, delta=15)
        # Keep-alives stop: so does the stream, within the time-out.
        time.sleep(0.3)
        drain(audio, 0.05)
        self.assertEqual(drain(audio, 0.2), [])
        st = self.sim.stats()
        self.assertEqual((st["keepalive_rx"], st["keepalive_timeouts"], st["streaming"],
                          st["listen_channel"]), (4, 1, 0, 2))
        # A new keep-alive while still listening starts it again; CHANNELEXAM off ends it.
        audio.send(frames.KEEPALIVE)
        self.assertTrue(drain(audio, 0.2))
        self.assertEqual(self.desk.call(EXAM, 0, exam_param(1))[0], frames.QUERY)
        drain(audio, 0.05)
        audio.send(frames.KEEPALIVE)
        self.assertEqual(drain(audio, 0.2), [])

    def test_keepalive_from_another_host_is_refused(self):
        # The keep-alive tells where audio goes: only the desktop that asked may say so.
        stranger = audio_socket(self.sim.addr("audio"), bind="127.0.0.2")
        self.addCleanup(stranger.close)
        self.desk.call(EXAM, 1, exam_param(0))
        for _ in range(3):
            stranger.send(frames.KEEPALIVE)
        self.assertEqual(drain(stranger, 0.2), [])
        self.assertEqual(self.sim.stats()["keepalive_rejected"], 3)

    def test_codings_and_several_frames_per_datagram(self):
        audio = audio_socket(self.sim.addr("audio"))
        self.addCleanup(audio.close)
        self.desk.call(EXAM, 1, exam_param(0))
        cases = [("mp3", 296, 4), ("melp", 35, 1)]
        for coding, size, value in cases:
            with self.subTest(coding):
                self.assertEqual(self.sim.control("set coding " + coding), "ok")
                audio.send(frames.KEEPALIVE)
                time.sleep(0.05)
                data = drain(audio, 0.25)[-1]
                magic, rate, got_value, payload = split_frames(data, size)[0]
                self.assertEqual((len(data), magic, got_value), (size, 0x6736, value))
        self.assertEqual(payload, frames.melp_pattern())


class PortStream(unittest.TestCase):
    def test_old_firmware_sends_to_the_port_given(self):
        mp3 = tempfile.NamedTemporaryFile(suffix=".mp3", delete=False)
        self.addCleanup(os.unlink, mp3.name)
        mp3.write(bytes(range(256)) * 3)  # two whole 288-byte pieces and a tail
        mp3.close()
        sim = SimProcess("--firmware", "258", "--audio-coding", "mp3", "--mp3-file", mp3.name,
                         "--frames-per-datagram", "2")
        self.addCleanup(sim.close)
        desk = Desktop(sim.addr("cmd"))
        self.addCleanup(desk.close)
        desk.call(frames.CONNECT)
        audio = audio_socket(sim.addr("audio"))
        self.addCleanup(audio.close)
        port = audio.getsockname()[1]

        # Port 0 gives an old unit nowhere to send, keep-alives or not.
        desk.call(EXAM, 1, exam_param(0))
        audio.send(frames.KEEPALIVE)
        self.assertEqual(drain(audio, 0.2), [])
        # With the port, audio flows without any keep-alive, from the audio port.
        desk.call(EXAM, 1, exam_param(3, port, code=2))
        data = drain(audio, 0.3)
        self.assertTrue(data)
        st = sim.stats()
        self.assertEqual((st["exam_without_port"], st["last_exam_port"], st["last_exam_code"]),
                         (1, port, 2))
        pieces = [f[3] for d in data for f in split_frames(d, 296)]
        self.assertEqual(len(data[0]), 2 * 296)
        whole = bytes(range(256)) * 3
        self.assertEqual(pieces[:3], [whole[:288], whole[288:576], whole[:288]])
        desk.call(EXAM, 0, exam_param(3, port))
        drain(audio, 0.05)
        self.assertEqual(drain(audio, 0.2), [])

    def test_disconnect_stops_the_stream(self):
        sim = SimProcess("--firmware", "100")
        self.addCleanup(sim.close)
        desk = Desktop(sim.addr("cmd"))
        self.addCleanup(desk.close)
        audio = audio_socket(sim.addr("audio"))
        self.addCleanup(audio.close)
        desk.call(EXAM, 1, exam_param(0, audio.getsockname()[1]))
        self.assertTrue(drain(audio, 0.2))
        desk.send(frames.DISCONNECT)
        time.sleep(0.05)
        drain(audio, 0.05)
        self.assertEqual(drain(audio, 0.2), [])


if __name__ == "__main__":
    unittest.main()
