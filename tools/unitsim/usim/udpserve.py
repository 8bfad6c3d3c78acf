"""What the single-port simulators (the flasher and the configuration port) share: the serving
loop with its drop and delay faults, the CODE[:COUNT] fault tables and atomic file writes."""

import os
import select
import signal
import socket
import sys
import time


def code_counts(items):
    """["55:2", "56"] -> {55: 2, 56: 1}"""
    out = {}
    for item in items or []:
        code, _, count = item.partition(":")
        out[int(code, 0)] = int(count, 0) if count else 1
    return out


def take(table, code):
    """Uses up one fault of the table for this code; True when there was one left."""
    if table.get(code, 0) > 0:
        table[code] -= 1
        return True
    return False


def write_atomically(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def serve(name, args, handle, rng, on_datagram=None):
    """Binds args.bind:args.port, prints "<name> port <n>", and answers every datagram with the
    replies handle(data) returns, until SIGTERM or SIGINT. args.drop drops that share of the
    datagrams both ways (drawn from rng), args.delay_ms delays every reply. With args.report,
    "handled <datagrams in> <replies out>" is printed once a datagram has been dealt with, so a
    test knows when no reply is on its way. Datagrams already queued when the stop comes are
    still handled (without replies)."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.bind, args.port))
    print("%s port %d" % (name, sock.getsockname()[1]), flush=True)

    report = getattr(args, "report", False)
    received = sent = 0
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
    while not stopping:
        try:
            ready, _, _ = select.select([sock], [], [], 0.05)
        except InterruptedError:
            continue
        if not ready:
            continue
        data, peer = sock.recvfrom(2048)
        received += 1
        if args.log:
            print("in  %s %r" % (peer, data[:28]), file=sys.stderr)
        if not (args.drop and rng.random() < args.drop):
            replies = handle(data)
            if on_datagram:
                on_datagram(data)
            for reply in replies:
                if args.drop and rng.random() < args.drop:
                    continue
                if args.delay_ms:
                    time.sleep(args.delay_ms / 1000.0)
                sock.sendto(reply, peer)
                sent += 1
        if report:
            print("handled %d %d" % (received, sent), flush=True)

    sock.setblocking(False)
    try:
        while True:
            handle(sock.recvfrom(2048)[0])
    except BlockingIOError:
        pass
