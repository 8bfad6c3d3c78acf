"""Line-based control interface for tests: a TCP socket and optionally stdin.

Each request is one line; each answer is one line beginning "ok" or "error".
"""

import asyncio
import os
import sys
import time

from . import frames

HELP = ("commands: [unit <i>|unit all] stats [reset] | call start <ch> [<in> [<out>]] | "
        "call continue <ch> | call end <ch> | calls on <every_s> [<length_s>] | calls off | "
        "set channel <ch> state <0-15> | set channel <ch> record <0|1> | "
        "set coding pcm|mp3|melp | set clock <YYYY-MM-DD> <HH:MM:SS> | "
        "set params <cpu_load> <dc_level> | "
        "set fault drop|delay_ms|bad_crc|busy|refuse_login <v> | busy next <n> | "
        "power off|on|event | config changed | send time|info|states | get clock | "
        "get channel <ch> | storage log|cut|remove | help | quit")

# Counters that stats always lists, even while zero, so that tests can rely
# on every key being there.
STAT_KEYS = (
    "rx_datagrams", "rx_bad_crc", "rx_malformed", "rx_dropped", "rx_while_off",
    "cmd_total", "cmd_connect", "cmd_disconnect", "cmd_checkver", "cmd_wdtreset",
    "cmd_getstatus", "cmd_setchannelstate", "cmd_channelrecord", "cmd_channelexam",
    "cmd_synctime", "cmd_flashbuffer", "cmd_auth", "cmd_unknown",
    "replies_tx", "events_tx", "tx_dropped", "bad_crc_tx", "authreq_tx", "auth_ok",
    "auth_fail", "busy_tx", "bad_channel", "synctime_bad", "clients_expired",
    "log_records_tx", "calls_started", "calls_ended",
    "exam_on", "exam_off", "exam_without_port", "last_exam_port", "last_exam_code",
    "keepalive_rx", "keepalive_rejected", "keepalive_timeouts", "audio_rx_junk",
    "streams_started", "streams_stopped", "audio_frames_tx", "audio_datagrams_tx",
    "last_seq",
)


class ControlError(Exception):
    pass


def _channel(unit, text):
    try:
        ch = int(text)
    except ValueError:
        raise ControlError("channel must be a number") from None
    if not 1 <= ch <= len(unit.channels):
        raise ControlError("channel %s out of range 1..%d" % (text, len(unit.channels)))
    return ch - 1


def _int(text, what):
    try:
        return int(text)
    except ValueError:
        raise ControlError(what + " must be a number") from None


def _float(text, what):
    try:
        return float(text)
    except ValueError:
        raise ControlError(what + " must be a number") from None


def unit_stats(sim, unit):
    """Counters and current state of a unit as an ordered list of pairs."""
    out = {k: unit.stats.get(k, 0) for k in STAT_KEYS}
    for k, v in unit.stats.items():
        out.setdefault(k, v)
    cmd = getattr(unit, "cmd", None)
    audio = getattr(unit, "audio", None)
    out["clients"] = len(cmd.clients) if cmd else 0
    out["authorized"] = sum(1 for c in cmd.clients.values() if c.authorized) if cmd else 0
    out["powered"] = int(unit.powered)
    out["streaming"] = int(bool(audio and audio.streaming))
    exam = audio.exam_state if audio else None
    out["listen_channel"] = exam.channel + 1 if exam else 0
    out["clock_offset_s"] = int(round(unit.clock_offset))
    return out


class Controller:
    def __init__(self, sim):
        self.sim = sim

    def execute(self, line):
        words = line.split()
        if not words:
            return "error empty command"
        targets = [self.sim.units[0]] if self.sim.units else []
        if words[0] == "unit":
            if len(words) < 3:
                return "error unit needs an index and a command"
            if words[1] == "all":
                targets = list(self.sim.units)
            else:
                try:
                    i = int(words[1])
                    targets = [self.sim.units[i]]
                    if i < 0:
                        raise IndexError
                except (ValueError, IndexError):
                    return "error no unit %s" % words[1]
            words = words[2:]
        try:
            return self._run(words, targets)
        except ControlError as e:
            return "error " + str(e)

    def _run(self, w, units):
        sim = self.sim
        cmd = w[0]
        if cmd == "help":
            return "ok " + HELP
        if cmd == "quit":
            sim.request_stop()
            return "ok bye"
        if cmd == "stats":
            if len(w) > 1 and w[1] == "reset":
                for u in units:
                    u.stats.clear()
                return "ok"
            total = {}
            for u in units:
                for k, v in unit_stats(sim, u).items():
                    total[k] = total.get(k, 0) + v
            head = "unit=%d" % units[0].index if len(units) == 1 else "units=%d" % len(units)
            return "ok " + head + " " + " ".join("%s=%s" % kv for kv in total.items())
        if cmd == "set" and len(w) >= 3 and w[1] == "fault":
            if len(w) != 4:
                raise ControlError("set fault <name> <value>")
            try:
                sim.faults.set(w[2], w[3])
            except ValueError as e:
                raise ControlError(str(e)) from None
            return "ok"
        answers = [self._unit(w, u) for u in units]
        if len(units) == 1:
            return answers[0]
        return "ok units=%d" % len(units)

    def _unit(self, w, u):
        cmd, args = w[0], w[1:]
        if cmd == "call" and len(args) >= 2:
            ch = _channel(u, args[1])
            if args[0] == "start":
                num = [None if a == "-" else a for a in args[2:4]]
                num += [None] * (2 - len(num))
                if not u.powered:
                    raise ControlError("unit is powered off")
                if not u.call_start(ch, num[0], num[1]):
                    raise ControlError("a call is already open on channel %d" % (ch + 1))
                return "ok"
            if args[0] == "continue":
                if not u.call_continue(ch):
                    raise ControlError("no call open on channel %d" % (ch + 1))
                return "ok"
            if args[0] == "end":
                if not u.call_end(ch):
                    raise ControlError("no call open on channel %d" % (ch + 1))
                return "ok"
        if cmd == "calls" and args:
            if args[0] == "off":
                u.opts.call_every = 0
                u.next_auto_call = None
                return "ok"
            if args[0] == "on" and len(args) >= 2:
                u.opts.call_every = _float(args[1], "period")
                if len(args) >= 3:
                    u.opts.call_length = _float(args[2], "length")
                u.next_auto_call = None
                return "ok"
        if cmd == "set" and len(args) >= 4 and args[0] == "channel":
            ch = _channel(u, args[1])
            v = _int(args[3], "value")
            if args[2] == "state":
                if not 0 <= v <= 15:
                    raise ControlError("line state must lie in 0..15")
                u.set_line_state(ch, v)
                return "ok"
            if args[2] == "record":
                u.set_record(ch, v != 0)
                return "ok"
        if cmd == "set" and len(args) == 2 and args[0] == "coding":
            if args[1] not in frames.PAYLOAD_SIZE:
                raise ControlError("coding is pcm, mp3 or melp")
            u.audio_coding = args[1]
            return "ok"
        if cmd == "set" and len(args) == 3 and args[0] == "params":
            # The parameter block of the next time packets: load and every channel's DC byte.
            cpu, dc = _int(args[1], "cpu_load"), _int(args[2], "dc_level")
            if not (0 <= cpu <= 255 and 0 <= dc <= 255):
                raise ControlError("cpu_load and dc_level are bytes")
            u.opts.cpu_load, u.opts.dc_level = cpu, dc
            return "ok"
        if cmd == "set" and len(args) == 3 and args[0] == "clock":
            try:
                tm = time.strptime(args[1] + " " + args[2], "%Y-%m-%d %H:%M:%S")
            except ValueError:
                raise ControlError("clock is YYYY-MM-DD HH:MM:SS") from None
            u.set_clock(*tm[:6])
            return "ok"
        if cmd == "busy" and len(args) == 2 and args[0] == "next":
            u.busy_next = max(0, _int(args[1], "count"))
            return "ok"
        if cmd == "power" and args:
            return self._power(u, args[0])
        if cmd == "config" and args == ["changed"]:
            u.config_changed()
            return "ok"
        if cmd == "send" and len(args) == 1:
            sel = {"time": frames.EV_TIME, "info": frames.EV_INFO,
                   "states": frames.EV_STATE}.get(args[0])
            if sel is None:
                raise ControlError("send time, info or states")
            for p in u.status_packets(sel):
                u.emit(p)
            return "ok"
        if cmd == "get" and args == ["clock"]:
            y, mo, d, h, mi, s = u.clock_tuple()
            return "ok clock=%04d-%02d-%02d %02d:%02d:%02d" % (y, mo, d, h, mi, s)
        if cmd == "get" and len(args) == 2 and args[0] == "channel":
            ch = _channel(u, args[1])
            c = u.channels[ch]
            return "ok channel=%d line=%d write=%d record=%d call=%d" % (
                ch + 1, c.line_state, int(u.write_flag(ch)), int(c.manual_record),
                int(c.call is not None))
        if cmd == "storage" and len(args) == 1:
            store = u.storage
            if store is None:
                raise ControlError("no storage (start with --ftp-listen)")
            if args[0] == "log":
                size = os.path.getsize(store.log_path) if os.path.exists(store.log_path) else -1
                return "ok log=%s size=%d dir=%s" % (store.ftp_log_path(), size, store.folder)
            if args[0] == "cut":
                return "ok size=%d" % store.cut_log()
            if args[0] == "remove":
                if not store.remove_log():
                    raise ControlError("no log to remove")
                return "ok"
        raise ControlError("unknown command (try help)")

    def _power(self, u, what):
        if what == "event":
            u.power_event()
            return "ok"
        if what == "off":
            if u.powered:
                # The unit reports the power loss, then falls silent.
                u.power_event()
                u.powered = False
                audio = getattr(u, "audio", None)
                if audio:
                    audio.power_off()
                u.drop_clients()
            return "ok"
        if what == "on":
            if not u.powered:
                u.powered = True
                for c in u.channels:
                    c.call = None
            return "ok"
        raise ControlError("power off, on or event")


class Service:
    """The control socket (and stdin when asked)."""

    name = "control"

    def __init__(self, sim):
        self.sim = sim
        self.controller = Controller(sim)
        self.server = None

    async def start(self):
        o = self.sim.opts
        if o.control_port >= 0:
            self.server = await asyncio.start_server(self._client, o.control_bind,
                                                     o.control_port)
            addr, port = self.server.sockets[0].getsockname()[:2]
            self.sim.announce(self.name, None, addr, port)
        if o.stdin_control:
            loop = asyncio.get_running_loop()
            loop.add_reader(sys.stdin.fileno(), self._stdin_line)

    def _stdin_line(self):
        line = sys.stdin.readline()
        if not line:
            asyncio.get_running_loop().remove_reader(sys.stdin.fileno())
            self.sim.request_stop()
            return
        if line.strip():
            sys.stdout.write(self.controller.execute(line) + "\n")
            sys.stdout.flush()

    async def _client(self, reader, writer):
        try:
            while True:
                line = await reader.readline()
                if not line:
                    break
                text = line.decode("utf-8", "replace").strip()
                if not text:
                    continue
                writer.write((self.controller.execute(text) + "\n").encode())
                await writer.drain()
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        finally:
            writer.close()

    def stop(self):
        if self.server:
            self.server.close()
