"""The unit's real-time audio port: keep-alives in, audio frames out.

A listened channel is streamed in one of two ways. When CHANNELEXAM names a
local port, frames go from this port to that port on the desktop's address
until CHANNELEXAM turns listening off. When it names port 0 (units with
firmware above 258), the unit waits for the desktop's keep-alives on this
port, streams to the address they come from and stops when they stop.
"""

import array
import asyncio
import math
import sys

from . import frames
from .common import DatagramPort

KEEPALIVE_FIRMWARE = 258  # firmware above this learns the target from keep-alives


def add_arguments(p):
    g = p.add_argument_group("real-time audio")
    g.add_argument("--audio-port", type=int, default=1007,
                   help="UDP audio port of the first unit (0: any free port)")
    g.add_argument("--audio-coding", choices=("pcm", "mp3", "melp"), default="pcm",
                   help="frames streamed for a listened channel")
    g.add_argument("--audio-rate", type=int, default=8000,
                   help="sample rate written into the frames")
    g.add_argument("--pcm-coding", type=int, default=0,
                   help="coding value written into PCM frames (not 1 or 4)")
    g.add_argument("--tone-hz", type=int, default=1000,
                   help="PCM tone of channel 1 in Hz")
    g.add_argument("--tone-step", type=int, default=100,
                   help="Hz added to the tone per further channel, so each channel sounds apart")
    g.add_argument("--tone-amp", type=int, default=8000, help="PCM tone amplitude (0..32767)")
    g.add_argument("--mp3-file", default=None,
                   help="MP3 frame payloads: the file cut into 288-byte pieces, repeated")
    g.add_argument("--melp-file", default=None,
                   help="MELP frame payloads: the file cut into 27-byte pieces, repeated")
    g.add_argument("--frames-per-datagram", type=int, default=1,
                   help="audio frames sent back to back in one datagram")
    g.add_argument("--keepalive-timeout", type=float, default=3.0,
                   help="seconds without a keep-alive after which the stream stops")


class PayloadSource:
    """Frame payloads: a tone for PCM, file pieces or a fixed pattern else."""

    def __init__(self, opts):
        self.opts = opts
        self._tables = {}
        self._pieces = {
            "mp3": self._load(opts.mp3_file, 288) or [frames.silent_mp3_frame()],
            "melp": self._load(opts.melp_file, 27) or [frames.melp_pattern()],
        }

    @staticmethod
    def _load(path, size):
        if not path:
            return None
        with open(path, "rb") as f:
            data = f.read()
        pieces = [data[i:i + size] for i in range(0, len(data) - size + 1, size)]
        if not pieces:
            raise ValueError("%s holds less than one %d-byte payload" % (path, size))
        return pieces

    def _tone(self, rate, hz):
        # One second of the tone: an integral frequency repeats exactly.
        key = (rate, hz)
        t = self._tables.get(key)
        if t is None:
            amp = max(0, min(32767, self.opts.tone_amp))
            a = array.array("h", (int(round(amp * math.sin(2 * math.pi * hz * i / rate)))
                                  for i in range(rate)))
            if sys.byteorder == "big":
                a.byteswap()
            b = a.tobytes()
            t = self._tables[key] = b + b[:frames.PAYLOAD_SIZE["pcm"]]
        return t

    def payload(self, coding, channel, rate, index):
        """Payload of frame number `index` of a stream."""
        if coding == "pcm":
            hz = self.opts.tone_hz + channel * self.opts.tone_step
            table = self._tone(rate, max(1, min(rate // 2, hz)))
            n = frames.PAYLOAD_SIZE["pcm"]
            off = (index * n) % (2 * rate)
            return table[off:off + n]
        pieces = self._pieces[coding]
        return pieces[index % len(pieces)]


def coding_value(opts, coding):
    return {"mp3": frames.CODING_MP3, "melp": frames.CODING_MELP}.get(coding,
                                                                      opts.pcm_coding)


class Exam:
    __slots__ = ("ip", "channel", "code", "port", "target")

    def __init__(self, ip, channel, code, port):
        self.ip = ip
        self.channel = channel
        self.code = code
        self.port = port
        self.target = (ip, port) if port else None


class AudioPort(DatagramPort):
    port_name = "audio"

    def __init__(self, sim, unit, source):
        super().__init__(sim, unit, with_faults=False)
        self.source = source
        self.exam_state = None
        self.keepalives = {}  # address -> time of its last keep-alive
        self.streaming = False
        self._handle = None
        self._next = 0.0
        self._index = 0
        unit.audio_coding = sim.opts.audio_coding
        unit.exam = self.exam
        unit.client_gone = self.client_gone
        unit.audio = self

    # --- control from the command port ------------------------------------

    def exam(self, addr, on, channel, code, port):
        st = self.unit.stats
        self.stop_stream("listening changed")
        if not on:
            st["exam_off"] += 1
            self.exam_state = None
            return
        st["exam_on"] += 1
        if not self.unit.valid_channel(channel):
            st["bad_channel"] += 1
            self.exam_state = None
            self.trace("!", addr, "CHANNELEXAM for channel %d out of range" % channel)
            return
        e = self.exam_state = Exam(addr[0], channel, code, port)
        if port:
            self.start_stream()
        elif self.sim.opts.firmware > KEEPALIVE_FIRMWARE:
            # A keep-alive that came just before the command counts.
            now = self.sim.clock()
            for ka_addr, t in self.keepalives.items():
                if ka_addr[0] == e.ip and now - t <= self.sim.opts.keepalive_timeout:
                    e.target = ka_addr
                    self.start_stream()
                    break
        else:
            st["exam_without_port"] += 1
            self.trace("!", addr, "CHANNELEXAM with port 0 on firmware %d: nowhere to send"
                       % self.sim.opts.firmware)

    def client_gone(self, addr):
        if self.exam_state and self.exam_state.ip == addr[0]:
            self.stop_stream("desktop disconnected")
            self.exam_state = None

    def power_off(self):
        self.stop_stream("power off")
        self.exam_state = None
        self.keepalives.clear()

    # --- input ---------------------------------------------------------------

    def datagram_received(self, data, addr):
        st = self.unit.stats
        if not self.unit.powered:
            st["audio_rx_while_off"] += 1
            return
        if data != frames.KEEPALIVE:
            st["audio_rx_junk"] += 1
            self.trace("<", addr, "not a keep-alive, ignored len=%d" % len(data), data)
            return
        st["keepalive_rx"] += 1
        now = self.sim.clock()
        if len(self.keepalives) > 64:
            limit = self.sim.opts.keepalive_timeout
            self.keepalives = {a: t for a, t in self.keepalives.items() if now - t <= limit}
        self.keepalives[addr] = now
        e = self.exam_state
        if self.sim.opts.firmware <= KEEPALIVE_FIRMWARE:
            self.trace("<", addr, "KEEPALIVE (ignored by this firmware)")
            return
        self.trace("<", addr, "KEEPALIVE")
        if e is None or e.port:
            return
        if addr[0] != e.ip:
            st["keepalive_rejected"] += 1
            self.trace("!", addr, "keep-alive from a host that did not ask for audio")
            return
        e.target = addr
        if not self.streaming:
            self.start_stream()

    # --- stream ---------------------------------------------------------------

    def frame_seconds(self):
        coding = self.unit.audio_coding
        return frames.SAMPLES_PER_FRAME[coding] / float(max(1, self.sim.opts.audio_rate))

    def start_stream(self):
        e = self.exam_state
        if e is None or e.target is None or self.streaming:
            return
        self.streaming = True
        self.unit.stats["streams_started"] += 1
        self.trace("+", e.target, "stream channel %d (%s)" % (e.channel + 1,
                                                              self.unit.audio_coding))
        self._next = asyncio.get_running_loop().time()
        self._step()

    def stop_stream(self, why):
        if not self.streaming:
            return
        self.streaming = False
        self.unit.stats["streams_stopped"] += 1
        if self._handle:
            self._handle.cancel()
            self._handle = None
        e = self.exam_state
        self.trace("-", e.target if e else None, "stream stopped: " + why)

    def _step(self):
        self._handle = None
        e = self.exam_state
        if not self.streaming or e is None:
            return
        o = self.sim.opts
        if not e.port:
            last = self.keepalives.get(e.target)
            if last is None or self.sim.clock() - last > o.keepalive_timeout:
                self.unit.stats["keepalive_timeouts"] += 1
                self.stop_stream("keep-alives stopped")
                return
        coding = self.unit.audio_coding
        k = max(1, o.frames_per_datagram)
        value = coding_value(o, coding)
        data = b"".join(
            frames.audio_frame(o.audio_rate, value,
                               self.source.payload(coding, e.channel, o.audio_rate,
                                                   self._index + i))
            for i in range(k))
        self._index += k
        st = self.unit.stats
        st["audio_frames_tx"] += k
        st["audio_datagrams_tx"] += 1
        self.send(e.target, data, "AUDIO %s ch=%d frames=%d len=%d"
                  % (coding, e.channel + 1, k, len(data)), dump=False)
        loop = asyncio.get_running_loop()
        self._next += k * self.frame_seconds()
        now = loop.time()
        if self._next < now - 1.0:
            self._next = now  # fell far behind (suspended): do not burst
        self._handle = loop.call_at(self._next, self._step)


class Service:
    name = "audio"

    def __init__(self, sim):
        self.sim = sim
        self.ports = []
        self.source = PayloadSource(sim.opts)

    async def start(self):
        loop = asyncio.get_running_loop()
        for unit in self.sim.units:
            addr, port = self.sim.unit_address(unit.index, self.sim.opts.audio_port)
            _, proto = await loop.create_datagram_endpoint(
                lambda u=unit: AudioPort(self.sim, u, self.source), local_addr=(addr, port))
            self.ports.append(proto)
            self.sim.announce(self.name, unit.index, *proto.bound())

    def stop(self):
        for p in self.ports:
            p.stop_stream("shutdown")
            if p.transport:
                p.transport.close()
