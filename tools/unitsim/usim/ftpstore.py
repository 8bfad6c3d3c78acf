"""The unit's storage: a folder tree served over FTP (pyftpdlib, one server
thread per unit), holding TOTAL.LOG and the recordings it lists.

Layout below each unit's folder, as a desktop derives it from the storage
byte: <root>[/<sub-folder>]/TOTAL.LOG, <root>[/<sub-folder>]/COMMENT/COMMENT.LOG
and <root>[/<sub-folder>]/<channel folder>/<YYYYMMDD>/<HHMMSSnn>.<ext>. Every
call that ends writes its recording (with its 128-byte recording tag) first
and then appends its 128-byte record, so a log never lists a file that is not
there yet.

The record is written from the call-log documents, apart from the desktop's
code (see README.md).
"""

import logging
import os
import shutil
import struct
import tempfile
import threading
import time

from .unit import (RECORDING_HEAD_BYTES, channel_folder, free_recording_name, phone_number,
                   recording_size, storage_root)

RECORD_BYTES = 128
RECORDING_TYPE = 6
PCM_RATE = 8000


def add_arguments(p):
    g = p.add_argument_group("FTP storage")
    g.add_argument("--ftp-listen", type=int, default=-1, metavar="P",
                   help="serve each unit's storage over FTP from port P on (unit i: P + i "
                        "with --spread port; 0: any free port; -1: no storage); the CHECKVER "
                        "reply then names the bound port")
    g.add_argument("--storage-dir", default=None, metavar="DIR",
                   help="folder that holds the units' storage (unit i in DIR/unit<i>); "
                        "default: a temporary folder removed at exit")
    g.add_argument("--log-prefill", type=int, default=0, metavar="N",
                   help="TOTAL.LOG starts with N older records (the last year, channels in "
                        "turn), each with its recording")
    g.add_argument("--prefill-files", type=int, default=-1, metavar="K",
                   help="write recordings for the newest K prefilled records only (-1: all, "
                        "as on a unit; 0 makes a large log quick to build for tests)")
    g.add_argument("--no-comment-folder", action="store_true",
                   help="storage without the COMMENT folder (and so without COMMENT.LOG)")


def eight_three(name):
    """A folder name in 8.3 form, as the desktop shortens it."""
    name = name.strip()
    if len(name) > 8:
        return name[:8] + "." + name[8:11]
    return name


def unit_log_folder(storage, ident):
    """Folder (relative, '/'-separated) holding TOTAL.LOG, as kind 4 gives it."""
    root, sub = storage_root(storage, ident, 4)
    root = eight_three(root)
    if sub.strip():
        return root + "/" + eight_three(sub)
    return root


def _field(text, width, pad):
    raw = text.encode("latin-1", "replace")[:width]
    return raw + pad * (width - len(raw))


def local_zone_hours(when):
    return int(time.localtime(when).tm_gmtoff // 3600)


def log_record(channel1, unit_channels, folder, day, name, ext, activation,
               incoming, outgoing, ring_ms, duration_ms, size, rate=PCM_RATE, zone=0):
    """One TOTAL.LOG record of a recording (128 bytes, little-endian)."""
    key = (b"1:" + _field(folder, 8, b" ") + b"   " + b"\\" + _field(day, 8, b" ") + b"   "
           + b"\\" + _field(name, 8, b" ") + _field(ext, 3, b" ") + b":")
    assert len(key) == 38
    rec = struct.pack("<HIBB", RECORDING_TYPE, 0, channel1 & 0xFF, unit_channels & 0xFF)
    rec += key
    rec += bytes((activation & 0xFF, activation & 0xFF)) + b"\0\0"
    rec += _field(incoming, 20, b"\0") + _field(outgoing, 20, b"\0")
    rec += struct.pack("<IIIH", ring_ms & 0xFFFFFFFF, duration_ms & 0xFFFFFFFF,
                       size & 0xFFFFFFFF, 0)
    rec += struct.pack("<HBBb", rate & 0xFFFF, 0, 0, zone)
    rec += b"\0" * (RECORD_BYTES - len(rec))
    assert len(rec) == RECORD_BYTES
    return rec


def recording_tag(serial, channel1, descr, day, name, activation, incoming, outgoing,
                  ring_ms, duration_ms, size, zone, rate=PCM_RATE):
    """The 128-byte recording tag a unit writes into each recording (chunk "talv")."""
    tag = struct.pack("<H3H", 1, *serial) + b"\0" * 16
    tag += _field(descr, 20, b" ") + struct.pack("<H", channel1)
    tag += _field(day + name, 16, b" ")  # YYYYMMDDHHMMSS and the name's two more
    tag += bytes((activation & 0xFF, 0)) + b"\0\0"
    tag += _field(incoming, 20, b"\0") + _field(outgoing, 20, b"\0")
    tag += struct.pack("<IIIHIb", ring_ms & 0xFFFFFFFF, duration_ms & 0xFFFFFFFF,
                       size & 0xFFFFFFFF, 0, rate, zone)
    tag += b"\0" * (128 - len(tag))
    assert len(tag) == 128
    return tag


_TONES = {}


def wav_bytes(duration_ms, channel1, tag):
    """A 16-bit mono PCM WAV of that length with its tag: a square tone per channel, so that
    files of different channels differ."""
    samples = duration_ms * PCM_RATE // 1000
    period = max(2, PCM_RATE // (400 + 100 * channel1))
    one = _TONES.get(period)
    if one is None:
        half = period // 2
        one = struct.pack("<h", 6000) * half + struct.pack("<h", -6000) * (period - half)
        _TONES[period] = one
    data = (one * (samples // period + 1))[:samples * 2]
    body = b"WAVE"
    body += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, PCM_RATE, PCM_RATE * 2, 2, 16)
    body += b"talv" + struct.pack("<I", len(tag)) + tag
    body += b"data" + struct.pack("<I", len(data))
    head = b"RIFF" + struct.pack("<I", len(body) + len(data)) + body
    assert len(head) == RECORDING_HEAD_BYTES
    return head + data


class UnitStorage:
    """One unit's folder tree; calls that end grow it."""

    def __init__(self, unit, folder, comment_folder=True):
        self.unit = unit
        self.folder = folder
        self.lock = threading.Lock()
        self.log_rel = unit_log_folder(unit.opts.storage_type, unit.ident)
        os.makedirs(self.log_dir, exist_ok=True)
        if comment_folder:
            # Notes live in COMMENT/COMMENT.LOG beside the log; a unit starts it empty.
            os.makedirs(os.path.join(self.log_dir, "COMMENT"), exist_ok=True)
            open(os.path.join(self.log_dir, "COMMENT", "COMMENT.LOG"), "ab").close()
        unit.recording_exists = self.recording_exists
        self.serial = (0x5A11, 0x0001, unit.index & 0xFFFF)

    @property
    def log_dir(self):
        return os.path.join(self.folder, *self.log_rel.split("/"))

    @property
    def log_path(self):
        return os.path.join(self.log_dir, "TOTAL.LOG")

    def ftp_log_path(self):
        return "/" + self.log_rel + "/TOTAL.LOG"

    def recording_exists(self, folder, day, name):
        target = os.path.join(self.log_dir, folder, day)
        try:
            return any(f.split(".")[0] == name for f in os.listdir(target))
        except OSError:
            return False

    def write_recording(self, channel1, folder, day, name, ext, activation, incoming, outgoing,
                        ring_ms, duration_ms):
        """Writes one recording file, dated when its call ended; its 128-byte log record."""
        when = time.mktime(time.strptime(day + name[:6], "%Y%m%d%H%M%S"))
        zone = local_zone_hours(when)
        size = recording_size(duration_ms)
        descr = self.unit.channels[channel1 - 1].descr if channel1 <= len(self.unit.channels) \
            else "Line %d" % channel1
        tag = recording_tag(self.serial, channel1, descr, day, name, activation, incoming,
                            outgoing, ring_ms, duration_ms, size, zone)
        data = wav_bytes(duration_ms, channel1, tag)
        assert len(data) == size
        target = os.path.join(self.log_dir, folder, day)
        os.makedirs(target, exist_ok=True)
        path = os.path.join(target, name + "." + ext)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)
        # The file and its folders carry the time the unit wrote them, not the simulator's.
        ended = when + duration_ms / 1000
        for p in (path, target, os.path.dirname(target)):
            os.utime(p, (ended, ended))
        return log_record(channel1, len(self.unit.channels), folder, day, name, ext, activation,
                          incoming, outgoing, ring_ms, duration_ms, size, zone=zone)

    def add_recording(self, channel1, folder, day, name, ext, activation, incoming, outgoing,
                      ring_ms, duration_ms):
        """Writes a recording, then appends its record; its path below the storage root."""
        rec = self.write_recording(channel1, folder, day, name, ext, activation, incoming,
                                   outgoing, ring_ms, duration_ms)
        with self.lock, open(self.log_path, "ab") as f:
            f.write(rec)
        return "%s/%s/%s.%s" % (folder, day, name, ext)

    def prefill(self, count, with_files):
        """count older calls of the unit's own over the last year, oldest first; the newest
        with_files of them (all when negative) get their recordings."""
        if count <= 0:
            return
        if with_files < 0:
            with_files = count
        rng = self.unit.rng
        now = self.unit.unit_time()
        times = sorted(rng.uniform(now - 365 * 86400, now - 3600) for _ in range(count))
        channels = len(self.unit.channels)
        ext = self.unit.opts.rec_ext[:3].upper()
        taken = set()
        chunk = []
        with open(self.log_path, "ab") as f:
            for i, when in enumerate(times):
                ch = rng.randrange(channels) + 1
                day, name = free_recording_name(when, lambda d, n: (ch, d, n) in taken)
                taken.add((ch, day, name))
                incoming, outgoing, activation = phone_number(rng), "", 1
                if rng.random() < 0.4:
                    incoming, outgoing, activation = "", incoming, 2
                if i >= count - with_files:
                    # Calls of a few seconds keep the demo's storage small.
                    ms = rng.randrange(2000, 12000)
                    chunk.append(self.write_recording(ch, channel_folder(ch), day, name, ext,
                                                      activation, incoming, outgoing, 1000, ms))
                else:
                    chunk.append(log_record(ch, channels, channel_folder(ch), day, name, ext,
                                            activation, incoming, outgoing, 1000, 60000,
                                            recording_size(60000),
                                            zone=local_zone_hours(when)))
                if len(chunk) >= 8192:
                    f.write(b"".join(chunk))
                    chunk = []
            f.write(b"".join(chunk))

    def cut_log(self):
        """Cuts the log in the middle of a record (a unit that lost power while writing)."""
        with self.lock:
            size = os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0
            keep = max(0, size - RECORD_BYTES // 2)
            with open(self.log_path, "r+b" if size else "wb") as f:
                f.truncate(keep)
        return keep

    def remove_log(self):
        with self.lock:
            try:
                os.remove(self.log_path)
                return True
            except FileNotFoundError:
                return False


class _AnyLogin:
    """Authorizer of a unit without a login: any user and password, read-only,
    confined to the unit's folder."""

    def __init__(self, home, login=None, password=None):
        self.home = home
        self.login = login
        self.password = password

    def validate_authentication(self, username, password, handler):
        from pyftpdlib.authorizers import AuthenticationFailed
        if self.login and (username != self.login or password != (self.password or "")):
            raise AuthenticationFailed("Authentication failed.")

    def get_home_dir(self, username):
        return self.home

    def impersonate_user(self, username, password):
        pass

    def terminate_impersonation(self, username):
        pass

    def has_user(self, username):
        return True

    def has_perm(self, username, perm, path=None):
        # Read and list; the desktop also appends notes, deletes recordings and makes folders.
        return perm in "elradfwm"

    def get_perms(self, username):
        return "elradfwm"

    def get_msg_login(self, username):
        return "Talvolog unit ready."

    def get_msg_quit(self, username):
        return "Bye."


class Service:
    name = "ftp"

    def __init__(self, sim):
        self.sim = sim
        self.servers = []
        self.threads = []
        self.temp = None
        self.stores = []

    async def start(self):
        o = self.sim.opts
        if o.ftp_listen < 0:
            return
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.ioloop import IOLoop
        from pyftpdlib.servers import FTPServer

        # The servers' own log lines would mix with the trace; errors still show.
        log = logging.getLogger("pyftpdlib")
        if not log.handlers:
            log.addHandler(logging.StreamHandler())
        log.setLevel(logging.WARNING)
        log.propagate = False

        base = o.storage_dir
        if base is None:
            self.temp = tempfile.mkdtemp(prefix="unitsim-storage-")
            base = self.temp
        for u in self.sim.units:
            store = UnitStorage(u, os.path.join(base, "unit%d" % u.index),
                                not o.no_comment_folder)
            store.prefill(o.log_prefill, o.prefill_files)
            u.storage = store
            self.stores.append(store)
            u.call_listeners.append(self._call_ended(store))

            class Handler(FTPHandler):
                pass
            Handler.authorizer = _AnyLogin(os.path.realpath(store.folder), o.login, o.password)
            Handler.banner = "Talvolog FTP"
            Handler.permit_foreign_addresses = False
            addr, port = self.sim.unit_address(u.index, o.ftp_listen)
            # One loop per server: each runs in its own thread.
            server = FTPServer((addr, port), Handler, ioloop=IOLoop())
            bound = server.socket.getsockname()[1]
            # The unit reports the port it really serves on.
            u.opts.ftp_port = bound
            self.servers.append(server)
            t = threading.Thread(target=server.serve_forever,
                                 kwargs={"timeout": 0.2, "blocking": True, "handle_exit": False},
                                 daemon=True)
            t.start()
            self.threads.append(t)
            # The announce line, with where the log lies on the server and on disk.
            self.sim.out.write("UNITSIM %s unit=%d addr=%s port=%d log=%s dir=%s\n"
                               % (self.name, u.index, addr, bound, store.ftp_log_path(),
                                  store.folder))
            self.sim.out.flush()

    def _call_ended(self, store):
        def ended(ch, call, duration_ms):
            store.add_recording(ch + 1, call.folder, call.day, call.file[0], call.file[1],
                                call.activation, call.incoming, call.outgoing,
                                store.unit.opts.ring_ms, duration_ms)
        return ended

    def stop(self):
        for s in self.servers:
            try:
                s.close_all()
            except Exception:  # noqa: BLE001 - closing at exit
                pass
        if self.temp:
            shutil.rmtree(self.temp, ignore_errors=True)
