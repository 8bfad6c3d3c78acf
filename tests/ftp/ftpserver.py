#!/usr/bin/python3
"""FTP server on loopback for the client and worker tests (pyftpdlib).

Prints "PORT <n>" once it listens and serves until its standard input closes, so it never
outlives the test that started it.

  ftpserver.py --root DIR [--user NAME:PASSWORD]... [--anonymous] [--throttle BYTES_PER_S]
               [--masquerade ADDRESS] [--fault KIND] [--port N]

--port listens on a given port (a server started again where an earlier one stopped).

Faults:
  greeting421      answer every connection with "421 Too many users" and close it
  multiline-banner a greeting of several lines, with look-alike lines inside
  malformed-user   answer USER with a line that is no FTP reply
  pasv-noparen     a PASV reply without parentheses
  size-spaces      answer SIZE with "213", two spaces and the size
  size-small       answer SIZE with "213 100" whatever the file holds
  size-negative    answer SIZE with "213 -100"
  drop-data        send half of a file on RETR, close the data connection, then claim 226
  stall-data       send half of a file on RETR, then neither more data nor a final reply
  no-data          answer RETR with 150 and never use the data connection
  slow-226         send the final reply of a transfer one second late
  drop-upload      take the first 64 KiB of a STOR, then close the data connection and answer
                   426
  short-upload     read every byte of a STOR, keep only the first 64 KiB, then answer 226
  short-upload-nosize  as short-upload, and refuse SIZE (the size shows only in a listing)
  locked-folders   refuse CWD and LIST of every folder whose name begins with LOCKED
"""

import argparse
import io
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def make_handler(fault):
    class Handler(FTPHandler):
        def handle(self):
            if fault == "greeting421":
                self.push("421 Too many users\r\n")
                self.close_when_done()
                return
            if fault == "multiline-banner":
                self.push("220-Welcome\r\n220-x\r\n221 x\r\n 220 not yet\r\n220 Ready\r\n")
                return
            super().handle()

        def respond(self, resp, *args, **kwargs):
            if fault == "slow-226" and resp.startswith("226"):
                self.ioloop.call_later(1.0, FTPHandler.respond, self, resp, *args, **kwargs)
                return
            return super().respond(resp, *args, **kwargs)

        def ftp_USER(self, line):
            if fault == "malformed-user":
                self.push("hello there\r\n")
                return
            return super().ftp_USER(line)

        def ftp_PASV(self, line):
            if fault == "pasv-noparen":
                self.respond("227 Entering Passive Mode 127,0,0,1,4,1")
                return
            return super().ftp_PASV(line)

        def ftp_SIZE(self, path):
            if fault == "short-upload-nosize":
                self.respond("502 Command not implemented.")
                return
            if fault == "size-spaces":
                self.respond("213  %d" % os.path.getsize(path))
                return
            if fault == "size-small":
                self.respond("213 100")
                return
            if fault == "size-negative":
                self.respond("213 -100")
                return
            return super().ftp_SIZE(path)

        def ftp_LIST(self, path):
            if fault == "locked-folders" and os.path.basename(path.rstrip("/")).startswith("LOCKED"):
                self.respond("550 Permission denied.")
                return
            if fault == "hostile-list":
                # Names that must never become local paths, lines that do not parse, a name
                # that is not UTF-8 and one far longer than any file system allows.
                lines = [
                    b"-rw-r--r-- 1 0 0 10 Jan 01 12:00 good.wav",
                    b"-rw-r--r-- 1 0 0 10 Jan 01 12:00 ../../escape.wav",
                    b"-rw-r--r-- 1 0 0 10 Jan 01 12:00 sub/inner.wav",
                    b"drwxr-xr-x 2 0 0 0 Jan 01 12:00 ..",
                    b"-rw-r--r-- 1 0 0 10 Jan 01 12:00 back\\slash.wav",
                    b"-rw-r--r-- 1 0 0 10 Jan 01 12:00 latin\xe9\xff.wav",
                    b"-rw-r--r-- 1 0 0 10 Jan 01 12:00 " + b"L" * 3000 + b".wav",
                    b"this line is no listing",
                    b"-rw-r--r-- 1 0 0 10 Jan 01 12:00 " + b"X" * 5000,
                    b"drwxr-xr-x 2 0 0 0 Jan 01 12:00 folder",
                    # A bare CR inside a name, and names that would show as another name: a
                    # right-to-left override, a C1 control, a zero-width space.
                    b"-rw-r--r-- 1 0 0 10 Jan 01 12:00 cr\rinside.wav",
                    "-rw-r--r-- 1 0 0 10 Jan 01 12:00 rtl\u202evaw.exe".encode(),
                    "-rw-r--r-- 1 0 0 10 Jan 01 12:00 c1\u0085.wav".encode(),
                    "-rw-r--r-- 1 0 0 10 Jan 01 12:00 zero\u200bwidth.wav".encode(),
                ]
                self.push_dtp_data(b"\r\n".join(lines) + b"\r\n", isproducer=False, cmd="LIST")
                return
            return super().ftp_LIST(path)

        def ftp_CWD(self, path):
            if fault == "locked-folders" and os.path.basename(path.rstrip("/")).startswith("LOCKED"):
                self.respond("550 Permission denied.")
                return
            return super().ftp_CWD(path)

        def ftp_RETR(self, file):
            if fault == "drop-data":
                with open(file, "rb") as f:
                    data = f.read()
                self.push_dtp_data(data[: len(data) // 2], isproducer=False, cmd="RETR")
                return
            if fault == "stall-data":
                with open(file, "rb") as f:
                    data = f.read()
                self.respond("150 Here it comes.")
                if self.data_channel is not None:
                    self.data_channel.push(data[: len(data) // 2])
                return
            if fault == "no-data":
                self.respond("150 File status okay. About to open data connection.")
                return
            return super().ftp_RETR(file)

    return Handler


class DropUploadDtp(DTPHandler):
    """Gives up on an upload once 64 KiB have come, as a server whose disk filled would."""

    def handle_read(self):
        super().handle_read()
        if self.receive and not self._closed and self.tot_bytes_received >= 64 * 1024:
            self._resp = ("426 Connection closed; transfer aborted.", lambda *a, **k: None)
            self.close()

    handle_read_event = handle_read  # the base class reads through this name


class ShortUploadDtp(DTPHandler):
    """Takes a whole upload and keeps only its first 64 KiB, yet says 226, as a unit whose
    storage filled while it reported success would."""

    def close(self):
        if self.receive and self.file_obj is not None and not self.file_obj.closed:
            self.file_obj.flush()
            self.file_obj.truncate(min(self.file_obj.tell(), 64 * 1024))
        super().close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", action="append", default=[])
    ap.add_argument("--anonymous", action="store_true")
    ap.add_argument("--throttle", type=int, default=0)
    ap.add_argument("--masquerade", default="")
    ap.add_argument("--fault", default="")
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()

    auth = DummyAuthorizer()
    for entry in args.user:
        name, password = entry.split(":", 1)
        auth.add_user(name, password, args.root, perm="elradfmwMT")
    if args.anonymous:
        auth.add_anonymous(args.root, perm="elradfmwMT")

    handler = make_handler(args.fault)
    handler.authorizer = auth
    handler.banner = "test server ready"
    handler.timeout = 60
    handler.auth_failed_timeout = 0
    if args.masquerade:
        handler.masquerade_address = args.masquerade
    if args.throttle:
        dtp = type("Dtp", (ThrottledDTPHandler,), {})
        dtp.read_limit = args.throttle
        dtp.write_limit = args.throttle
        handler.dtp_handler = dtp
    if args.fault == "drop-upload":
        handler.dtp_handler = DropUploadDtp
    if args.fault in ("short-upload", "short-upload-nosize"):
        handler.dtp_handler = ShortUploadDtp

    import logging
    logging.basicConfig(level=logging.CRITICAL)
    server = FTPServer(("127.0.0.1", args.port), handler)
    print("PORT %d" % server.address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
