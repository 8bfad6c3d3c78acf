#!/usr/bin/python3
"""Simulated flash driver of a recorder unit: the flasher's UDP port with a flash chip.

Speaks "$CMD" frames (20-byte header, CRC-16 over the frame with its CRC field zero) and
answers every flasher command with status 4. The flash is a byte array that starts erased
(0xFF); writes can only clear bits, as on real NOR and DataFlash parts, so writing
unerased memory shows up in the read-back.

Start-up prints one line: "flashsim port <port>".
"""
import argparse
import random
import struct

from usim.frames import cmd_crc
from usim.udpserve import code_counts, serve, take, write_atomically

# device id -> (name, erase unit, capacity)
CHIPS = {
    "M25P32": (0x0016, 65536, 4 * 1024 * 1024),
    "AT45DB161D": (0x0026, 135168, 4096 * 528),
    "AT45DB321D": (0x0027, 67584, 8192 * 528),
    "AM29LV040": (0x004F, 65536, 512 * 1024),
    "AM29LV160DB": (0x2249, 65536, 2 * 1024 * 1024),
    "AM29LV160DT": (0x22C4, 65536, 2 * 1024 * 1024),
}
MANUFACTURER = {"M25P32": 0x20, "AT45DB161D": 0x1F, "AT45DB321D": 0x1F}  # others: AMD 0x01

READ, WRITE, ERASE, MANUF, DEVICE, PROTECT = 1, 2, 3, 5, 6, 7
BEGIN, END, REBOOT, TEXT, DRIVER, NOTICE15, NOTICE16, EQUIP = 9, 10, 11, 12, 14, 15, 16, 17


def frame(seq, status, p1, p2, payload=b"", payload_len=None):
    if payload_len is None:
        payload_len = len(payload)
    length = 20 + len(payload)
    head = b"$CMD" + struct.pack("<HHHHHIH", length, 0, seq, status, p1, p2, payload_len)
    body = head + payload
    crc = cmd_crc(body)
    return body[:6] + struct.pack("<H", crc) + body[8:]


class FlashUnit:
    def __init__(self, args):
        self.args = args
        self.chip = args.chip
        self.device_id, self.erase_unit, capacity = CHIPS[args.chip]
        if args.device_id is not None:
            self.device_id = args.device_id
        self.flash = bytearray(b"\xff" * capacity)
        self.manufacturer = args.manufacturer if args.manufacturer is not None else MANUFACTURER.get(args.chip, 0x01)
        self.rng = random.Random(args.seed)
        self.corrupt_pending = args.corrupt_read_at
        self.ignore = {}  # code -> [frames still answered first, frames then left unanswered]
        for item in args.ignore or []:
            code, _, rest = item.partition(":")
            count, _, skip = rest.partition("@")
            self.ignore[int(code, 0)] = [int(skip or "0"), int(count)]
        self.bad_crc = code_counts(args.bad_crc)
        self.overlong = code_counts(args.overlong)
        self.trace = open(args.trace, "w", buffering=1) if args.trace else None

    def block_size(self):
        if self.chip.startswith("AT45"):
            return 528
        return 256 if self.chip == "M25P32" else 128

    def handle(self, data):
        """Returns the reply datagram (bytes) or None."""
        reply = self.answer(data)
        if reply is None or len(reply) < 20 or reply[:4] != b"$CMD":
            return reply
        code = struct.unpack_from("<H", data, 10)[0]
        if take(self.bad_crc, code):
            r = bytearray(reply)
            r[6] ^= 0xFF
            return bytes(r)
        if take(self.overlong, code):
            # The length field claims bytes that never arrive; the CRC is right over those that do.
            r = bytearray(reply)
            struct.pack_into("<HH", r, 4, len(r) + 100, 0)
            struct.pack_into("<H", r, 6, cmd_crc(r))
            return bytes(r)
        return reply

    def answer(self, data):
        if data == b"$CMD\x00":
            return self.args.banner.encode("latin-1")
        if len(data) < 20 or data[:4] != b"$CMD":
            return None
        length, crc, seq, code, p1, p2, plen = struct.unpack_from("<HHHHHIH", data, 4)
        if length < 20 or length > len(data):
            return None
        check = bytearray(data[:length])
        check[6:8] = b"\0\0"
        if cmd_crc(check) != crc:
            return None
        payload = data[20:length]
        if self.trace:
            self.trace.write("%d %d %d %d\n" % (code, seq, p1, p2))
        rule = self.ignore.get(code)
        if rule and rule[0] > 0:
            rule[0] -= 1
        elif rule and rule[1] > 0:
            rule[1] -= 1
            return None
        hs = self.args.handshake
        if code == READ:
            n = plen
            content = bytes(self.flash[p2:p2 + n]).ljust(n, b"\xff")
            if self.corrupt_pending is not None and p2 == self.corrupt_pending:
                content = bytes([content[0] ^ 0x5A]) + content[1:]
                self.corrupt_pending = None
            return frame(seq, 4, 0, p2, content)
        if code == WRITE:
            end = min(p2 + len(payload), len(self.flash))
            for i in range(p2, end):
                self.flash[i] &= payload[i - p2]
            return frame(seq, 4, 0 if p2 + len(payload) <= len(self.flash) else 1, p2)
        if code == ERASE:
            start = p2 * self.erase_unit
            if start < len(self.flash):
                stop = min(start + self.erase_unit, len(self.flash))
                self.flash[start:stop] = b"\xff" * (stop - start)
            return frame(seq, 4, 0, p2)
        if code == MANUF:
            return frame(0, 4, self.manufacturer, 0)
        if code == DEVICE:
            return frame(0, 4, self.device_id, 0)
        if code == PROTECT:
            return frame(0, 4, 0, self.args.protect_bits)
        if code in (BEGIN, END):
            return frame(seq, 4, hs, 0)
        if code == REBOOT:
            return frame(seq, 4, 0, 0)
        if code == DRIVER:
            return frame(0, 4, self.args.driver_version, 0)
        if code == EQUIP:
            return frame(0, 4, self.args.equipment_code, 0)
        if code == TEXT:
            return None
        return None  # notices and unknown codes get no reply


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--bind", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=1001)
    ap.add_argument("--chip", default="AM29LV160DB", choices=sorted(CHIPS))
    ap.add_argument("--device-id", type=lambda s: int(s, 0), help="report this id instead of the chip's")
    ap.add_argument("--manufacturer", type=lambda s: int(s, 0))
    ap.add_argument("--driver-version", type=lambda s: int(s, 0), default=0x102)
    ap.add_argument("--equipment-code", type=lambda s: int(s, 0), default=0x5A3C)
    ap.add_argument("--protect-bits", type=lambda s: int(s, 0), default=0)
    ap.add_argument("--handshake", type=lambda s: int(s, 0), default=0x5AA5,
                    help="answer to BEGIN and END (a setting shared with the flasher)")
    ap.add_argument("--drop", type=float, default=0.0, help="share of datagrams dropped, both ways")
    ap.add_argument("--delay-ms", type=int, default=0)
    ap.add_argument("--corrupt-read-at", type=lambda s: int(s, 0),
                    help="flip a byte in the first read-back of this address")
    ap.add_argument("--ignore", action="append", metavar="CODE:COUNT[@SKIP]",
                    help="leave COUNT frames of command CODE unanswered, after answering SKIP")
    ap.add_argument("--bad-crc", action="append", metavar="CODE[:COUNT]",
                    help="answer the first COUNT frames of CODE with a broken CRC")
    ap.add_argument("--overlong", action="append", metavar="CODE[:COUNT]",
                    help="answer the first COUNT frames of CODE with a length field past the datagram")
    ap.add_argument("--trace", help="append 'code sequence param1 param2' of every good frame here")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--dump", help="write the flash contents here after every END and at exit")
    ap.add_argument("--log", action="store_true")
    ap.add_argument("--banner", default="Talvolog flash driver ready\r\n",
                    type=lambda s: s.encode("latin-1").decode("unicode_escape"),
                    help="answer to the probe; Python escapes such as \\x1b are decoded")
    ap.add_argument("--report", action="store_true",
                    help="print 'handled <in> <out>' after every datagram")
    args = ap.parse_args(argv)

    unit = FlashUnit(args)

    def dump():
        if args.dump:
            write_atomically(args.dump, unit.flash)

    def after(data):
        if len(data) >= 12 and data[:4] == b"$CMD" and struct.unpack_from("<H", data, 10)[0] in (END, REBOOT):
            dump()

    serve("flashsim", args, lambda data: [r for r in [unit.handle(data)] if r is not None], unit.rng,
          after)
    dump()

if __name__ == "__main__":
    main()
