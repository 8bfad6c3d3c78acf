#!/usr/bin/python3
"""Simulated configuration port of a recorder unit.

Speaks "$CMD" frames with the 28-byte header of the configuration port (the 20-byte frame header
followed by two 32-bit session words), CRC-16 over the frame with its CRC field zero, and answers
the configuration commands 51 to 66 from a configuration block kept in memory. Any other code gets
status 8. After a login (command 51 with the right password) every command except 51, 53, 59 and
62 must carry the session words the login handed out, else it gets status 50.

Start-up prints one line: "configsim port <port>". With --setup-dir the unit's web server also
serves the files of that folder over HTTP on loopback, on the port that command 62 reports;
"configsim http <port>" is printed first. A missing file gets the unit's not-found answer.
"""
import argparse
import http.server
import os
import threading
import random
import struct
import time

from usim.frames import cmd_crc
from usim.udpserve import code_counts, serve, take, write_atomically

HEADER = 28
IMAGE_SIZE = 65536

CHECK_PASSWORD, SET_PASSWORD, CHECK_CRC, UPDATE_CRC = 51, 52, 53, 54
READ_FIELD, WRITE_FIELD, RESTART = 55, 56, 57
FIRMWARE, OP60, OP61, UNIT_INFO, FORMAT_DISK, FORMAT_FLASH, UPGRADE, SYNC_LOG = (
    59, 60, 61, 62, 63, 64, 65, 66)
NO_SESSION_NEEDED = {CHECK_PASSWORD, CHECK_CRC, FIRMWARE, UNIT_INFO}
SIMPLE = {RESTART, OP60, OP61, FORMAT_DISK, FORMAT_FLASH, UPGRADE, SYNC_LOG}

STATUS_REPLY, STATUS_UNKNOWN, STATUS_AUTH = 4, 8, 50

def frame(seq, status, p1, p2, s1, s2, payload=b""):
    head = b"$CMD" + struct.pack("<HHHHHIHII", HEADER + len(payload), 0, seq, status, p1, p2,
                                 len(payload), s1, s2)
    body = head + payload
    return body[:6] + struct.pack("<H", cmd_crc(body)) + body[8:]


def block_crc(image):
    return cmd_crc(image)


def _attr(line, key):
    """An attribute's text on a description line: quoted, up to the next colon, or the rest."""
    at = line.find(key + ":")
    if at < 0:
        return None
    rest = line[at + len(key) + 1:]
    if rest.startswith('"'):
        end = rest.find('"', 1)
        return rest[1:end] if end > 0 else rest[1:]
    return rest.split(":", 1)[0]


def _copies(flag, counts):
    """How many copies of a control line a FLAG makes (channels, HI-FI, OUT, fourth)."""
    c, h, o, f = counts
    half = (c + 4) // 2 if c > 8 and c % 8 else c // 2
    table = {0: 1, 1: c, 2: h, 3: o, 4: f, 5: h + c, 6: 16 if c == 24 else half,
             7: 8 if c == 24 else c - half, 8: 2 * c}
    return table.get(flag, 1)


def description_values(path):
    """(offset, bytes) for every field of a description file set to its DEFAULT: what a unit
    that was set up from that description holds."""
    counts, group_flag, out = (1, 0, 0, 0), 0, []
    with open(path, encoding="latin-1") as f:
        lines = [l.rstrip("\r\n") for l in f]
    for line in lines:
        if not line.startswith("$"):
            continue
        body = line[1:]
        if body.startswith("CHANELS:"):
            counts = tuple(int(x) for x in body.split(":")[1:5])
            continue
        if body.startswith("GROUP:"):
            group_flag = int(_attr(body, "FLAG") or 0)
            continue
        parts = body.split(":")
        if not parts[0].isdigit() or len(parts) < 4 or not parts[2].isdigit():
            continue
        kind, number, length = parts[1], int(parts[2]), int(parts[3])
        flag = _attr(body, ":FLAG")
        if flag is not None and flag.isdigit() and int(flag) <= 8:
            group_flag = int(flag)
        default = _attr(body, "DEFAULT")
        if kind in ("DATE", "TIME"):
            # The unit's clock: today and now.
            now = time.localtime()
            default = struct.pack("<BBH", now.tm_mday, now.tm_mon, now.tm_year) \
                if kind == "DATE" else bytes((now.tm_hour, now.tm_min, now.tm_sec))
        if default is None or length < 1:
            continue
        copies = _copies(group_flag, counts)
        for i in range(1, copies + 1):
            value = _field_default(kind, body, default, length, i, group_flag)
            if value is not None:
                out.append((number + (i - 1) * length, value[:length].ljust(length, b"\0")))
    return out


def _field_default(kind, line, default, length, copy, flag):
    if isinstance(default, bytes):
        return default
    if kind in ("DIGIT", "SLIDER", "SPIN", "RADIOBOX", "COMBOBOX", "LISTBOX", "CHECKBOX"):
        number = default.split(":")[0]
        try:
            value = int(number)
        except ValueError:
            return None
        if kind == "CHECKBOX":
            bit = _attr(line, "BIT")
            if bit is not None and bit.isdigit():
                value = (1 << (int(bit) % 32)) if value else 0
        return struct.pack("<i", value)[:max(1, min(length, 4))]
    if kind == "IPADR":
        try:
            return struct.pack("<I", int(default, 16) & 0xFFFFFFFF)
        except ValueError:
            return None
    if kind == "EDIT" and not _attr(line, "PASSW") and not _attr(line, "MHEX"):
        text = default
        if _attr(line, "DIR") not in (None, "", "0") and flag:
            text = (text + chr(ord("A") + copy - 1)) if flag == 2 else \
                (text + str(copy)) if copy <= 9 else (text[:-1] + "%02d" % copy)
        return text.encode("latin-1", "replace")
    return None


class ConfigUnit:
    def __init__(self, args):
        self.args = args
        self.password = args.password.encode("latin-1")
        self.image = bytearray(IMAGE_SIZE)
        if args.values_from:
            # Check boxes of one holder word share its bytes: their bits add up.
            for offset, value in description_values(args.values_from):
                if offset + len(value) <= IMAGE_SIZE:
                    old = self.image[offset:offset + len(value)]
                    self.image[offset:offset + len(value)] = bytes(a | b for a, b in
                                                                   zip(old, value))
        if args.image and os.path.exists(args.image):
            with open(args.image, "rb") as f:
                data = f.read(IMAGE_SIZE)
            self.image[:len(data)] = data
        self.stored_crc = block_crc(self.image) ^ (0x5555 if args.corrupt_crc else 0)
        self.guard = bytes.fromhex(args.crc_guard)
        self.session = None  # (s1, s2) after a login
        self.rng = random.Random(args.seed)
        self.drop = code_counts(args.drop_code)
        self.bad_crc = code_counts(args.bad_crc)
        self.stale = code_counts(args.stale)
        self.short = code_counts(args.short)
        self.overlong = code_counts(args.overlong)
        self.status8 = code_counts(args.status8)
        self.status50 = code_counts(args.status50)
        self.trace = open(args.trace, "w", buffering=1) if args.trace else None

    def handle(self, data):
        """The datagrams to send back, in order."""
        if data == b"$CMD\x00":
            return [] if self.args.mute_probe else [b"Talvolog configuration port\r\n"]
        if len(data) < HEADER or data[:4] != b"$CMD":
            return []
        length, crc, seq, code, p1, p2, plen, s1, s2 = struct.unpack_from("<HHHHHIHII", data, 4)
        if length < HEADER or length > len(data):
            return []
        check = bytearray(data[:length])
        check[6:8] = b"\0\0"
        if cmd_crc(check) != crc:
            return []
        payload = bytes(data[HEADER:HEADER + min(plen, length - HEADER)])
        if self.trace:
            self.trace.write("%d %d %d %d %d %s\n" % (code, seq, len(payload), s1, s2,
                                                    payload.hex() or "-"))
        if take(self.drop, code):
            return []
        replies = []
        if take(self.stale, code):
            # An answer to an earlier request: another sequence and a result nobody should use.
            replies.append(frame((seq - 1) & 0xFFFF, STATUS_REPLY, 0xDEAD, 0xDEADBEEF, 0, 0))
        replies.append(self.answer(seq, code, payload, s1, s2))
        if take(self.bad_crc, code):
            r = bytearray(replies[-1])
            r[6] ^= 0xFF
            replies[-1] = bytes(r)
        elif take(self.short, code):
            # Header only up to the payload length, CRC good over what is there.
            r = bytearray(replies[-1][:20])
            struct.pack_into("<HH", r, 4, 20, 0)
            struct.pack_into("<H", r, 6, cmd_crc(r))
            replies[-1] = bytes(r)
        elif take(self.overlong, code):
            r = bytearray(replies[-1])
            struct.pack_into("<H", r, 4, len(r) + 100)
            replies[-1] = bytes(r)
        return replies

    def answer(self, seq, code, payload, s1, s2):
        sw = self.session or (0, 0)

        def reply(p1=0, p2=0, body=b""):
            return frame(seq, STATUS_REPLY, p1, p2, sw[0], sw[1], body)

        if take(self.status8, code) or not (CHECK_PASSWORD <= code <= SYNC_LOG) or code == 58:
            return frame(seq, STATUS_UNKNOWN, 0, 0, sw[0], sw[1])
        if take(self.status50, code):
            self.session = None  # as if the unit had restarted
            return frame(seq, STATUS_AUTH, 0, 0, 0, 0)
        if code not in NO_SESSION_NEEDED and (self.session is None or (s1, s2) != self.session):
            return frame(seq, STATUS_AUTH, 0, 0, 0, 0)
        if code == CHECK_PASSWORD:
            given = payload[:20].rstrip(b"\0")
            if given == self.password:
                self.session = (self.rng.randrange(1, 1 << 32), self.rng.randrange(1, 1 << 32))
                return frame(seq, STATUS_REPLY, 0, 0, self.session[0], self.session[1])
            return frame(seq, STATUS_REPLY, 1, 0, 0, 0)
        if code == SET_PASSWORD:
            if len(payload) < 20:
                return reply(1)
            self.password = payload[:20].rstrip(b"\0")
            return reply(0)
        if code == CHECK_CRC:
            return reply(0 if block_crc(self.image) == self.stored_crc else 1)
        if code == UPDATE_CRC:
            if payload[:8] != self.guard:
                return reply(1)
            self.stored_crc = block_crc(self.image)
            return reply(0)
        if code in (READ_FIELD, WRITE_FIELD):
            if len(payload) < 8:
                return reply(1)
            number, effective, flen, channel = struct.unpack_from("<HHHH", payload, 0)
            if flen < 1 or effective + flen > IMAGE_SIZE:
                return reply(2)
            if code == READ_FIELD:
                if 8 + flen > 255 - HEADER:
                    return reply(3)
                return reply(0, 0, payload[:8] + bytes(self.image[effective:effective + flen]))
            data = payload[8:8 + flen]
            if len(data) < flen:
                return reply(3)
            self.image[effective:effective + flen] = data
            return reply(0)
        if code == RESTART:
            self.session = None
            return reply(0)
        if code == FIRMWARE:
            return reply(self.args.firmware)
        if code == UNIT_INFO:
            return reply(self.args.unit_flags, (self.args.http_port << 16) | self.args.second_port)
        if code in SIMPLE:
            return reply(0)
        return frame(seq, STATUS_UNKNOWN, 0, 0, sw[0], sw[1])


def start_web(bind, port, folder):
    """The unit's web server: GET of a plain file name in folder, else "Can't find"."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            name = self.path.lstrip("/")
            path = os.path.join(folder, name)
            if "/" in name or name in ("", ".", "..") or not os.path.isfile(path):
                body, code = ("Can't find %s\r\n" % name).encode("latin-1", "replace"), 404
            else:
                with open(path, "rb") as f:
                    body, code = f.read(), 200
            self.send_response(code)
            html = code == 200 and name.lower().endswith((".htm", ".html"))
            self.send_header("Content-Type", "text/html" if html else "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer((bind, port), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main(argv=None):
    hexint = lambda s: int(s, 0)
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--bind", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=1002, help="0: any free port")
    ap.add_argument("--password", default="", help="the unit's password (default empty)")
    ap.add_argument("--firmware", type=hexint, default=0x0105, help="answer to command 59")
    ap.add_argument("--unit-flags", type=hexint, default=0x4000, help="result word of command 62")
    ap.add_argument("--http-port", type=int, default=80,
                    help="high half of command 62's value; with --setup-dir the web server's "
                         "port (0: any free port, then reported)")
    ap.add_argument("--setup-dir", help="serve this folder's files over HTTP: the unit's "
                                        "description (setup.dat, setupr.dat in Russian) and "
                                        "the help pages it names")
    ap.add_argument("--second-port", type=int, default=21, help="low half of command 62's value")
    ap.add_argument("--crc-guard", default="544c56474f434647",
                    help="the 8 guard bytes of command 54 as hex (a setting shared with talvoConfig)")
    ap.add_argument("--values-from", metavar="FILE",
                    help="start with the DEFAULT value of every field of this description file "
                         "(setup.dat), as a unit that was set up; --image overrides")
    ap.add_argument("--corrupt-crc", action="store_true", help="start with a corrupted block CRC")
    ap.add_argument("--image", help="configuration block read at start and written at exit")
    ap.add_argument("--mute-probe", action="store_true", help="never answer the probe")
    ap.add_argument("--drop", type=float, default=0.0, help="share of datagrams dropped, both ways")
    ap.add_argument("--delay-ms", type=int, default=0, help="delay before every reply")
    ap.add_argument("--drop-code", action="append", metavar="CODE[:COUNT]",
                    help="leave the first COUNT frames of CODE unanswered")
    ap.add_argument("--bad-crc", action="append", metavar="CODE[:COUNT]",
                    help="answer the first COUNT frames of CODE with a broken CRC")
    ap.add_argument("--stale", action="append", metavar="CODE[:COUNT]",
                    help="send a reply with the previous sequence before the real one")
    ap.add_argument("--short", action="append", metavar="CODE[:COUNT]",
                    help="answer with a 20-byte reply (no session words, no payload)")
    ap.add_argument("--overlong", action="append", metavar="CODE[:COUNT]",
                    help="answer with a length field 100 bytes past the datagram")
    ap.add_argument("--status8", action="append", metavar="CODE[:COUNT]",
                    help="answer CODE with status 8 (unknown command)")
    ap.add_argument("--status50", action="append", metavar="CODE[:COUNT]",
                    help="answer CODE with status 50 and forget the session (a restarted unit)")
    ap.add_argument("--trace", help="write 'code sequence payload-length session1 session2 payload-hex' "
                                    "of every good frame here ('-' for no payload)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--log", action="store_true")
    ap.add_argument("--report", action="store_true",
                    help="print 'handled <in> <out>' after every datagram")
    args = ap.parse_args(argv)

    if args.setup_dir:
        args.http_port = start_web(args.bind, args.http_port, args.setup_dir)
        print("configsim http %d" % args.http_port, flush=True)
    unit = ConfigUnit(args)
    serve("configsim", args, unit.handle, unit.rng)
    if args.image:
        write_atomically(args.image, unit.image)

if __name__ == "__main__":
    main()
