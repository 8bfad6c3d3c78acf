"""Byte layouts spoken on the unit's command and audio ports.

Written from the protocol documents only, independently of the desktop's
C++ code, so that a misread byte shows up as a disagreement between the two.
"""

import struct

# --- command frame ---------------------------------------------------------

CMD_MAGIC = b"$CMD"
HEADER = struct.Struct("<4sHHHHHIH")  # magic, length, crc, seq, code, p1, p2, paylen
HEADER_SIZE = HEADER.size  # 20
assert HEADER_SIZE == 20

# Reply statuses.
QUERY = 4
UNKNOWN = 8
BUSY = 16
AUTHREQ = 32
AUTHERR = 64

# Command codes.
CONNECT = 100
DISCONNECT = 101
CHECKVER = 102
WDTRESET = 103
GETSTATUS = 104
SETCHANNELSTATE = 105
CHANNELRECORD = 106
CHANNELEXAM = 107
SYNCTIME = 108
FLASHBUFFER = 109
AUTH = 110

CODE_NAMES = {
    QUERY: "QUERY", BUSY: "BUSY", AUTHREQ: "AUTHREQ", AUTHERR: "AUTHERR",
    CONNECT: "CONNECT", DISCONNECT: "DISCONNECT", CHECKVER: "CHECKVER",
    WDTRESET: "WDTRESET", GETSTATUS: "GETSTATUS",
    SETCHANNELSTATE: "SETCHANNELSTATE", CHANNELRECORD: "CHANNELRECORD",
    CHANNELEXAM: "CHANNELEXAM", SYNCTIME: "SYNCTIME",
    FLASHBUFFER: "FLASHBUFFER", AUTH: "AUTH",
}

# Commands the desktop sends through its single outstanding slot; the others
# go out at once with sequence 0.
SEQUENCED = {CONNECT, CHECKVER, SETCHANNELSTATE, CHANNELRECORD, CHANNELEXAM,
             FLASHBUFFER}

AUTH_FIELD = 20  # login and password are 20-byte zero-filled fields


def code_name(code):
    return CODE_NAMES.get(code, "UNKNOWN")


def _make_table():
    table = []
    for i in range(256):
        c = i << 8
        for _ in range(8):
            c = ((c << 1) ^ 0x1021) if c & 0x8000 else (c << 1)
            c &= 0xFFFF
        table.append(c)
    return tuple(table)


CRC_TABLE = _make_table()


def cmd_crc(data):
    """16-bit checksum of the command frame.

    The byte is mixed in after the table look-up, which is what makes it
    differ from the common CRC-16 variants over the same table.
    """
    crc = 0
    t = CRC_TABLE
    for b in data:
        crc = (t[crc >> 8] ^ (crc << 8) ^ b) & 0xFFFF
    return crc


def build_frame(code, seq=0, p1=0, p2=0, payload=b"", corrupt_crc=False):
    """A whole frame with its checksum in place."""
    payload = bytes(payload)
    length = HEADER_SIZE + len(payload)
    body = bytearray(HEADER.pack(CMD_MAGIC, length, 0, seq & 0xFFFF,
                                 code & 0xFFFF, p1 & 0xFFFF,
                                 p2 & 0xFFFFFFFF, len(payload)))
    body += payload
    crc = cmd_crc(body)
    if corrupt_crc:
        crc ^= 0x5A5A
    struct.pack_into("<H", body, 6, crc)
    return bytes(body)


class Frame:
    __slots__ = ("length", "crc", "seq", "code", "p1", "p2", "payload")

    def __init__(self, length, crc, seq, code, p1, p2, payload):
        self.length = length
        self.crc = crc
        self.seq = seq
        self.code = code
        self.p1 = p1
        self.p2 = p2
        self.payload = payload

    def describe(self):
        return "%s seq=%d p1=0x%04X p2=0x%08X paylen=%d" % (
            code_name(self.code), self.seq, self.p1, self.p2,
            len(self.payload))


class FrameError(Exception):
    """A datagram that is not a good command frame; the text says why."""


def parse_frame(data):
    """Checks and splits a received datagram; raises FrameError."""
    if len(data) < HEADER_SIZE or data[:4] != CMD_MAGIC:
        raise FrameError("NOTCMD")
    _, length, crc, seq, code, p1, p2, paylen = HEADER.unpack_from(data)
    # Never read beyond what arrived: a length outside the datagram is a bad
    # frame, as is one that disagrees with its payload length.
    if length < HEADER_SIZE or length > len(data):
        raise FrameError("BADLEN")
    check = bytearray(data[:length])
    check[6:8] = b"\0\0"
    if cmd_crc(check) != crc:
        raise FrameError("BADCRC")
    if HEADER_SIZE + paylen != length:
        raise FrameError("BADLEN")
    return Frame(length, crc, seq, code, p1, p2, bytes(data[HEADER_SIZE:length]))


def auth_payload(login, password):
    """40 bytes: two 20-byte fields, cut, zero-filled, not terminated."""
    def field(text):
        raw = text.encode("latin-1", "replace")[:AUTH_FIELD]
        return raw + b"\0" * (AUTH_FIELD - len(raw))
    return field(login) + field(password)


def systemtime_payload(tm):
    """Eight u16 of a SYSTEMTIME from a time.struct_time (ms = 0)."""
    dow = (tm.tm_wday + 1) % 7  # Sunday = 0
    return struct.pack("<8H", tm.tm_year, tm.tm_mon, dow, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, 0)


def parse_systemtime(payload):
    """(year, month, day, hour, minute, second) or None when too short."""
    if len(payload) < 16:
        return None
    y, mo, _dow, d, h, mi, s, _ms = struct.unpack_from("<8H", payload)
    return (y, mo, d, h, mi, s)


# --- event packets ---------------------------------------------------------

EVENT_MARK = b"\x40\x2B\x21"

EV_TIME = 0x01
EV_CONFIG = 0x02
EV_INFO = 0x04
EV_STATE = 0x08
EV_LOG = 0x10
EV_POWER = 0x20

LOG_STATE_ONLY = 0
LOG_START = 1
LOG_CONTINUE = 2
LOG_END = 3

UNIT_INFO_SIZE = 40
CHANNEL_INFO_SIZE = 31
LOG_RECORD_SIZE = 117

# Channel counts whose model block the desktop takes, block length = n + 4.
MODEL_BLOCK_CHANNELS = (2, 4, 6, 8, 12, 16, 24, 32)


def event_header(flags, rtype=0, channel=0):
    return EVENT_MARK + bytes((flags & 0xFF, rtype & 0xFF, channel & 0xFF))


def is_event(data):
    return len(data) >= 6 and data[:3] == EVENT_MARK


def _text(text, width):
    raw = text.encode("latin-1", "replace")[:width]
    return raw + b"\0" * (width - len(raw))


def time_packet(tm, free_kb, flush, buf_used, buf_total, model_code,
                model_sub, cpu_load, dc_levels):
    """Clock and status packet.

    tm is (year, month, day, hour, minute, second). The model block length
    counts itself, the code, sub-code and load bytes and one DC byte per
    channel.
    """
    year, month, day, hour, minute, second = tm
    yb = max(0, min(255, year - 2000))
    body = bytes((second, minute, hour, day, month, yb))
    body += struct.pack("<IBHH", free_kb & 0xFFFFFFFF, 1 if flush else 0,
                        buf_used & 0xFFFF, buf_total & 0xFFFF)
    block = bytes((model_code & 0xFF, model_sub & 0xFF, cpu_load & 0xFF))
    block += bytes(d & 0xFF for d in dc_levels)
    body += bytes((len(block) + 1,)) + block
    return event_header(EV_TIME) + body


def unit_info_packet(ident, descr, key, storage):
    body = _text(ident, 11) + _text(descr, 20) + bytes(key)[:8].ljust(8, b"\0")
    body += bytes((storage & 0xFF,))
    assert len(body) == UNIT_INFO_SIZE
    return event_header(EV_INFO, 0, 0) + body


def channel_info_packet(channel1, number, descr):
    body = _text(number, 11) + _text(descr, 20)
    return event_header(EV_INFO, 0, channel1) + body


def channel_state_packet(channel1, line_state, write):
    return event_header(EV_STATE, 0, channel1) + bytes(
        (line_state & 0xFF, 1 if write else 0))


def simple_packet(flags):
    """Configuration-changed and device-power packets carry nothing."""
    return event_header(flags)


def log_packet(rtype, channel1, activation, line_state, write, fields):
    """A call-log record.

    fields maps a mask bit (0..7) to its value: texts for 0 and 1, ints for
    2, 3 and 5, (name, ext) for 4, three (name, ext) pairs for 6 and
    (format, flags) for 7. Only the fields given are packed, in bit order.
    """
    mask = 0
    body = bytearray()
    for bit in range(8):
        if bit not in fields:
            continue
        v = fields[bit]
        mask |= 1 << bit
        if bit in (0, 1):
            body += _text(v, 20)
        elif bit in (2, 3, 5):
            body += struct.pack("<I", v & 0xFFFFFFFF)
        elif bit == 4:
            body += _text(v[0], 8) + _text(v[1], 3)
        elif bit == 6:
            loc = bytearray(35)
            for i, (name, ext) in enumerate(v[:3]):
                loc[i * 12:i * 12 + 8] = _text(name, 8)
                loc[i * 12 + 8:i * 12 + 11] = _text(ext, 3)
            body += loc
        elif bit == 7:
            body += struct.pack("<IB", v[0] & 0xFFFFFFFF, v[1] & 0xFF)
    b0 = (activation & 0x0F) | ((line_state & 0x0F) << 4)
    return (event_header(EV_LOG, rtype, channel1)
            + bytes((b0, 1 if write else 0, mask)) + bytes(body))


# --- real-time audio -------------------------------------------------------

AUDIO_MAGIC = 0x6736
AUDIO_HEADER = struct.Struct("<HHHH")  # magic, rate, coding, unused
CODING_MELP = 1
CODING_MP3 = 4
PAYLOAD_SIZE = {"pcm": 1280, "mp3": 288, "melp": 27}
SAMPLES_PER_FRAME = {"pcm": 640, "mp3": 576, "melp": 720}
FRAME_SIZE = {k: v + 8 for k, v in PAYLOAD_SIZE.items()}  # 1288, 296, 35
KEEPALIVE = b"\x55\xAA"


def audio_frame(rate, coding, payload):
    return AUDIO_HEADER.pack(AUDIO_MAGIC, rate & 0xFFFF, coding & 0xFFFF,
                             0) + bytes(payload)


def silent_mp3_frame():
    """One 288-byte MPEG-2.5 layer III frame: 8000 Hz, 32 kbit/s, mono.

    At that rate and bitrate a frame of 576 samples is exactly 288 bytes;
    the side information is all zero (no main data), so it decodes to
    silence.
    """
    header = bytes((0xFF, 0xE3, 0x48, 0xC0))
    return header + bytes(288 - len(header))


def melp_pattern():
    """27 fixed bytes standing in for one MELP block of four frames."""
    return bytes((0x5A ^ (i * 37)) & 0xFF for i in range(27))
