#!/usr/bin/python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/: small cuts of the test
fixtures and a few hand-made inputs for the text and datagram formats. Run by hand after a change
of formats:  /usr/bin/python3 fuzz/make_seeds.py"""

import os
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "unitsim"))
from usim import frames  # noqa: E402

FIXTURES = os.path.join(ROOT, "tests", "fixtures")
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
LIMIT = 4096  # every seed is cut to this


def fixture(path, limit=LIMIT):
    with open(os.path.join(FIXTURES, path), "rb") as f:
        return f.read(limit)


def write(target, seeds, limit=LIMIT):
    folder = os.path.join(CORPUS, target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data[:limit])


def cmd_frames():
    return {
        "connect": frames.build_frame(100, 1, 0, 0),
        "auth": frames.build_frame(110, 2, 0, 0, frames.auth_payload("admin", "pw")),
        "reply": frames.build_frame(4, 3, 0x0105, 0x12345678, b"\x01\x02\x03"),
        "badcrc": frames.build_frame(64, 4, corrupt_crc=True),
        "probe": b"$CMD\0",
        # The configuration port's frames carry two session words before the payload.
        "config": frames.build_frame(4, 5, 0, 0, struct.pack("<II", 7, 9) + b"\0" * 8),
    }


def unit_link():
    """Channel-count byte, then datagrams led by (length / 2) | 0x80 for a matched reply."""
    def lead(datagram, reply=False):
        assert len(datagram) % 2 == 0 and len(datagram) < 254
        return bytes([(len(datagram) // 2) | (0x80 if reply else 0)]) + datagram
    def even(b):
        return b + b"\0" * (len(b) % 2)
    connect = frames.build_frame(4, 1, 4, 0x10000)
    seeds = {
        "connect": b"\x08" + lead(connect, True),
        "time": b"\x08" + lead(connect, True) + lead(even(frames.time_packet(
            (2026, 12, 16, 14, 0, 0), 123456, False, 3, 64, 163, 1, 20, [1] * 8))),
        "info": b"\x08" + lead(connect, True) + lead(even(frames.unit_info_packet(
            "TV-1", "Desk", b"12345678", 1))) + lead(even(frames.channel_info_packet(1, "100", "Line"))),
        "state": b"\x08" + lead(connect, True) + lead(even(frames.channel_state_packet(2, 3, True))),
        "config": b"\x08" + lead(connect, True) + lead(even(frames.simple_packet(0x02))),
        "auth": b"\x08" + lead(frames.build_frame(64, 0), True),
    }
    log = frames.log_packet(6, 1, 1, 3, True, {0: "5551234", 1: "100", 2: 2000, 3: 5000,
                                              4: ("20261216", "WAV"), 5: 1234})
    seeds["log"] = b"\x08" + lead(connect, True) + lead(even(log))
    return seeds


def rt_audio():
    def frame(rate, coding, payload):
        return struct.pack("<HHHH", 0x6736, rate, coding, 0) + payload
    pcm = frame(8000, 0, bytes(range(256)) * 5)
    melp = frame(8000, 1, fixture("melp/speech.bin", 27))
    mp3 = frame(16000, 4, fixture("formats/live16k.mp3", 288))
    # Selector bytes: 2 = one PCM frame, 0 = one MELP frame, 1 = one MP3 frame.
    return {"pcm": b"\x02" + pcm, "melp": b"\x00" + melp * 1, "mp3": b"\x01" + mp3,
            "switch": b"\x02" + pcm + b"\x03" + melp * 2 + b"\x01" + mp3}


def heads():
    # First byte: 0 WAVE, 1 FLAC, 2 MP3 (see the target).
    return {
        "wave": b"\x00" + fixture("playback/tagged.wav"),
        "protected": b"\x00" + fixture("playback/protected.wav"),
        "flac": b"\x01" + fixture("playback/tagged.flac"),
        "mp3": b"\x02" + fixture("playback/tagged.mp3"),
        "gsm": b"\x00" + fixture("shellext/cut_gsm.wav"),
        "adpcm": b"\x04" + fixture("formats/speech_ms-adpcm.wav", 1024),
    }


def tags():
    return {
        "wave": b"\x00" + fixture("shellext/tagged_pcm.wav"),
        "props": b"\x02" + fixture("shellext/crypto_alaw.wav"),
        "flac": b"\x01" + fixture("shellext/tagged.flac"),
        "fla": b"\x03" + fixture("shellext/untagged.fla"),
        "mp3": b"\x00" + fixture("shellext/recording.mp3"),
    }


def wave_data(path, limit):
    """The "fmt " chunk (18 bytes and its extra) and the data of a WAVE fixture."""
    data = fixture(path, 1 << 20)
    pos, fmt, body = 12, b"", b""
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        chunk = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = chunk.ljust(18, b"\0")
        elif cid == b"data":
            body = chunk
        pos += 8 + size + (size & 1)
    return (fmt + body)[:limit]


def acm():
    return {name: wave_data("formats/" + name + ".wav", 2048)
            for name in ("speech_ima-adpcm", "speech_ms-adpcm", "speech_gsm-full-rate",
                         "speech_a-law", "speech_u-law")}


def registry_store():
    return {
        "v2": b"TALVOREG 2\nK HKEY_CURRENT_USER =Software\\Omrax\\Talvolog\n"
              b"V 4 01000000 =Count\nV 1 41004200 =Name\nK HKEY_LOCAL_MACHINE =Software\nE 3\n",
        "v1": b"TALVOREG 1\nK HKEY_CURRENT_USER =Software\nV 3 - =Empty\n",
        "cut": b"TALVOREG 2\nK HKEY_CURRENT_USER =A\\B%5CC\nV 11 0102030405060708 =q\nE 9\n",
    }


def registry_xml():
    return {
        "tree": b'<?xml version="1.0"?>\n<r>\n<k name="HKEY_CURRENT_USER">\n<k name="Software">\n'
                b'<k name="Fuzz">\n<v name="a" value="1" type="REG_DWORD"/>\n'
                b'<v name="t" value="x &amp; y&#10;z" type="REG_SZ"/>\n'
                b'<k name="Sub"><v name="" value="00ff" type="REG_BINARY"/></k>\n'
                b'</k>\n</k>\n</k>\n</r>\n',
        "outside": b'<r><k name="HKEY_CURRENT_USER"><k name="Other"><v name="a" value="1"/>'
                   b'</k></k></r>\n',
    }


def firmware():
    head = b"TALVOLOG 100 0 2 0 5A00 FF00\n10010 FFFF 0 0 a.bin\n20000 2BC 100 7 *\n"
    return {
        "two": b"\x04" + head.ljust(0x100, b" ") + b"b" * 200,
        "folder": b"\x04TALVOLOG 100 0 1 0\n10000 100 0 0 sub\n",
        "plain": b"\x00TALVOLOG 100 0 1 0\n10000 FFFF 10 0 B.BIN\n",
    }


def unit_records():
    def text(s):
        return bytes([len(s)]) + s.encode("latin-1")
    def i(v):
        return struct.pack("<i", v)
    # The layout version's byte, then layout 2: name, TCP/IP, passive, start-up, anonymous, address, description, local path,
    # login, password, off-line log, channels, FTP security.
    plain = (b"\x02" + text("Unit") + i(1) + i(1) + i(1) + i(0) + text("10.0.0.7") + text("Desk") +
             text("/tmp") + text("admin") + text("secret") + i(1) + i(8) + i(0))
    return {"plain": plain, "short": plain[:20],
            "sealed": plain.replace(text("secret"), text("$tvsb1$AAAA"))}


def ftp_replies():
    return {
        "logon": b"220 ready\r\n331 password\r\n230 in\r\n",
        "multi": b"230-Welcome\r\n line two\r\n230 done\r\n",
        "pasv": b"227 Entering Passive Mode (127,0,0,1,4,1).\r\n",
        "bare": b"150 Opening\n226 Transfer complete\n",
    }


def setup_descriptions():
    seeds = {"setup": b"\0\0" + fixture("../../resources/setup.dat")}
    folder = os.path.join(FIXTURES, "config", "errors")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".dat"):
            seeds[name[:-4]] = b"\x40\x00" + fixture("config/errors/" + name)
    return seeds


def main():
    write("cmd_frame", cmd_frames())
    write("unit_link", unit_link())
    write("rt_audio", rt_audio())
    write("recording_head", heads())
    write("recording_tag", tags())
    write("total_log", {"cases": fixture("calllog/cases.log"),
                        "twice": fixture("calllog/twice.log")})
    write("firmware_image", firmware())
    # A configuration file is read only whole (18,752 bytes).
    write("config_image", {"golden": fixture("config/golden.tvf", 1 << 16)}, limit=1 << 16)
    write("setup_description", setup_descriptions())
    write("settings_store", registry_store())
    write("registry_xml", registry_xml())
    write("ftp_reply", ftp_replies())
    write("unit_record", unit_records())
    write("mp3", {"live": b"\x01" + fixture("formats/live16k.mp3", 2048),
                  "file": b"\x00" + fixture("formats/speech32k.mp3", 2048)})
    write("flac", {"stereo": b"\x01" + fixture("formats/stereo.flac"),
                   "tagged": b"\x07" + fixture("playback/tagged.flac")})
    write("acm", acm())


if __name__ == "__main__":
    main()
