#!/usr/bin/python3
"""Writes tagged recordings for the archive explorer bench.

    /usr/bin/python3 bench/make_recordings.py flat DIR COUNT
        COUNT recordings in DIR, named as "Download To" names them
        ("31-01-24 10-15-00 ch 03 00-01-05_INC_5551234.wav");
    /usr/bin/python3 bench/make_recordings.py tree DIR FOLDERS [PER_FOLDER]
        a unit archive of FOLDERS day folders spread over 16 channel folders
        (CHANNELn/YYYYMMDD/hhmmss.WAV), PER_FOLDER recordings each (default 5).

Every file is an 8 kHz PCM WAVE with a 128-byte recording tag (serial, description, channel,
start time, activation, numbers, ring and record times, rate) and 0.05 to 0.25 s of audio (one disk block each), so that
the tag reader reads them as the unit writes them. Values vary with the file's number and are
fixed by it: two runs give the same files.
"""
import datetime
import os
import struct
import sys

EVENTS = ["INC", "OUT", "VOX", "MAN"]


def tag(n, channel, when):
    t = bytearray(128)
    struct.pack_into("<H3H", t, 0, 1, 0x1234, 0x5678, n & 0xFFFF)
    t[24:44] = ("Line %d" % channel).ljust(20).encode()
    struct.pack_into("<H", t, 44, channel)
    t[46:62] = when.strftime("%Y%m%d%H%M%S").ljust(16).encode()
    t[62], t[63] = 1 + n % 4, when.second
    t[66:86] = ("555%04d" % (n % 10000)).encode().ljust(20, b"\0")
    t[86:106] = (b"" if n % 3 else b"0123456789").ljust(20, b"\0")
    struct.pack_into("<III", t, 106, (n % 7) * 500, 1000 + (n % 600) * 1000, 0)
    struct.pack_into("<I", t, 120, 8000)
    return bytes(t)


def chunk(fourcc, body):
    return fourcc + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def wave(n, channel, when):
    samples = 400 + (n * 37) % 1600
    audio = bytes((i * 13 + n) & 0xFF for i in range(256)) * (samples * 2 // 256 + 1)
    body = (b"WAVE" + chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16))
            + chunk(b"talv", tag(n, channel, when)) + chunk(b"data", audio[:samples * 2]))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def write(path, data, when):
    with open(path, "wb") as out:
        out.write(data)
    stamp = when.timestamp()
    os.utime(path, (stamp, stamp))


def flat(folder, count):
    os.makedirs(folder, exist_ok=True)
    start = datetime.datetime(2024, 1, 31, 8, 0, 0)
    for n in range(count):
        channel = 1 + n % 16
        when = start + datetime.timedelta(seconds=n * 37)
        duration = 1 + (n % 600)
        name = "%s ch %02d %02d-%02d-%02d_%s_555%04d.wav" % (
            when.strftime("%d-%m-%y %H-%M-%S"), channel, duration // 3600, duration // 60 % 60,
            duration % 60, EVENTS[n % 4], n % 10000)
        write(os.path.join(folder, name), wave(n, channel, when), when)


def tree(folder, folders, per_folder):
    n = 0
    for f in range(folders):
        channel = 1 + f % 16
        day = datetime.datetime(2024, 1, 1) + datetime.timedelta(days=f // 16)
        path = os.path.join(folder, "CHANNEL%d" % channel, day.strftime("%Y%m%d"))
        os.makedirs(path, exist_ok=True)
        for r in range(per_folder):
            when = day + datetime.timedelta(hours=8, seconds=r * 97)
            write(os.path.join(path, when.strftime("%H%M%S.WAV")), wave(n, channel, when), when)
            n += 1


if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[1] not in ("flat", "tree"):
        sys.exit(__doc__)
    if sys.argv[1] == "flat":
        flat(sys.argv[2], int(sys.argv[3]))
    else:
        tree(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else 5)
