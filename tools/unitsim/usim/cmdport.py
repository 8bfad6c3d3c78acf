"""The unit's command port: "$CMD" frames in, replies and event packets out."""

import asyncio

from . import frames
from .common import DatagramPort

# Commands a busy unit turns away: the sequenced ones after the link is up.
BUSY_CODES = {frames.CHECKVER, frames.SETCHANNELSTATE, frames.CHANNELRECORD,
              frames.CHANNELEXAM, frames.FLASHBUFFER}


class Client:
    __slots__ = ("authorized", "last_seen")

    def __init__(self, authorized, now):
        self.authorized = authorized
        self.last_seen = now


def add_arguments(p):
    g = p.add_argument_group("command port")
    g.add_argument("--cmd-port", type=int, default=1005,
                   help="UDP command port of the first unit (0: any free port)")
    g.add_argument("--login", default=None,
                   help="unit login; with --login or --password the unit asks for AUTH")
    g.add_argument("--password", default=None,
                   help="unit password (visible in the process list; see --password-file)")
    g.add_argument("--password-file", default=None,
                   help="read the unit password from the first line of this file")
    g.add_argument("--firmware", type=int, default=259,
                   help="firmware version in the CHECKVER reply")
    g.add_argument("--web-port", type=int, default=80, help="web port in the CHECKVER reply")
    g.add_argument("--ftp-port", type=int, default=21, help="FTP port in the CHECKVER reply")
    g.add_argument("--model-number", type=int, default=0,
                   help="model number in the CONNECT reply (bits 8-14 of param1)")
    g.add_argument("--model-flag", action="store_true",
                   help="set the model flag (bit 15 of param1) in the CONNECT reply")
    g.add_argument("--no-buffer", dest="buffer_present", action="store_false",
                   help="report no buffer in the CONNECT reply (param2 0 instead of 0x10000)")
    g.add_argument("--no-direct-ack", dest="direct_ack", action="store_false",
                   help="do not answer WDTRESET, SYNCTIME and a good AUTH with QUERY")
    g.add_argument("--client-timeout", type=float, default=30.0,
                   help="seconds of silence after which a desktop gets no more events")
    g.add_argument("--time-period", type=float, default=1.0,
                   help="seconds between time packets (and the unit's periodic work)")


class CmdPort(DatagramPort):
    port_name = "cmd"

    def __init__(self, sim, unit):
        super().__init__(sim, unit, with_faults=True)
        self.clients = {}
        unit.emit = self.broadcast
        unit.drop_clients = self.drop_clients

    @property
    def login_required(self):
        o = self.sim.opts
        return o.login is not None or o.password is not None or self.sim.faults.refuse_login

    # --- output -------------------------------------------------------------

    def reply(self, addr, status, seq, p1=0, p2=0):
        f = self.sim.faults
        bad = f.chance(f.bad_crc)
        data = frames.build_frame(status, seq, p1, p2, corrupt_crc=bad)
        self.unit.stats["replies_tx"] += 1
        if bad:
            self.unit.stats["bad_crc_tx"] += 1
        text = "%s seq=%d p1=0x%04X p2=0x%08X%s" % (
            frames.code_name(status) if status != frames.UNKNOWN else "UNKNOWN(8)",
            seq, p1, p2, " BADCRC" if bad else "")
        self.send(addr, data, text)

    def event(self, addr, packet):
        self.unit.stats["events_tx"] += 1
        self.send(addr, packet, "EVENT " + describe_event(packet))

    def broadcast(self, packet):
        if not self.unit.powered:
            return
        for addr, c in list(self.clients.items()):
            if c.authorized:
                self.event(addr, packet)

    def drop_clients(self):
        self.clients.clear()

    # --- periodic -----------------------------------------------------------

    def tick(self, now):
        timeout = self.sim.opts.client_timeout
        for addr, c in list(self.clients.items()):
            if now - c.last_seen > timeout:
                del self.clients[addr]
                self.unit.stats["clients_expired"] += 1
                self.trace("-", addr, "client silent, no more events")
        if self.unit.powered:
            self.unit.tick()
            if any(c.authorized for c in self.clients.values()):
                self.broadcast(self.unit.time_packet())

    # --- input --------------------------------------------------------------

    def datagram_received(self, data, addr):
        st = self.unit.stats
        if not self.unit.powered:
            st["rx_while_off"] += 1
            self.trace("<", addr, "ignored: unit powered off", data)
            return
        st["rx_datagrams"] += 1
        if self.drop_in(addr, data):
            return
        try:
            fr = frames.parse_frame(data)
        except frames.FrameError as e:
            what = str(e)
            st["rx_bad_crc" if what == "BADCRC" else "rx_malformed"] += 1
            self.trace("<", addr, "recv %s len=%d, dropped" % (what, len(data)), data)
            return
        if fr.code == frames.AUTH:
            # The password never reaches the trace: show the login, hide the rest.
            login = fr.payload[:frames.AUTH_FIELD].rstrip(b"\0").decode("latin-1")
            self.trace("<", addr, fr.describe() + " login=%r password=(hidden)" % login,
                       data[:frames.HEADER_SIZE])
        else:
            self.trace("<", addr, fr.describe(), data)
        st["cmd_total"] += 1
        name = frames.code_name(fr.code) if known_command(fr.code) else "UNKNOWN"
        st["cmd_" + name.lower()] += 1
        st["last_seq"] = fr.seq
        self.handle(fr, addr)

    def handle(self, fr, addr):
        now = self.sim.clock()
        st = self.unit.stats
        code = fr.code
        if code == frames.DISCONNECT:
            self.clients.pop(addr, None)
            self.unit.client_gone(addr)
            return
        if code == frames.CONNECT:
            # A new session: a unit that wants a login asks for it again.
            client = self.clients[addr] = Client(not self.login_required, now)
        else:
            client = self.clients.get(addr)
            if client is None:
                client = self.clients[addr] = Client(not self.login_required, now)
        client.last_seen = now

        if code == frames.AUTH:
            self.auth(fr, addr, client)
            return
        if code == frames.CONNECT:
            self.reply(addr, frames.QUERY, fr.seq, *self.connect_params())
            return
        if not client.authorized:
            st["authreq_tx"] += 1
            self.reply(addr, frames.AUTHREQ, fr.seq)
            return
        if not known_command(code):
            self.reply(addr, frames.UNKNOWN, fr.seq)
            return
        if code in BUSY_CODES and self.busy():
            st["busy_tx"] += 1
            self.reply(addr, frames.BUSY, fr.seq)
            return

        o = self.sim.opts
        u = self.unit
        if code == frames.CHECKVER:
            p2 = ((o.web_port & 0xFFFF) << 16) | (u.opts.ftp_port & 0xFFFF)
            self.reply(addr, frames.QUERY, fr.seq, o.firmware & 0xFFFF, p2)
        elif code == frames.WDTRESET:
            self.ack(addr, fr.seq)
        elif code == frames.GETSTATUS:
            for packet in u.status_packets(fr.p1):
                self.event(addr, packet)
        elif code in (frames.SETCHANNELSTATE, frames.CHANNELRECORD):
            # The acknowledgement goes first, the state packet follows it.
            self.reply(addr, frames.QUERY, fr.seq)
            ch = fr.p2
            if u.valid_channel(ch):
                if code == frames.SETCHANNELSTATE:
                    u.set_work(ch, fr.p1 != 0)
                else:
                    u.set_record(ch, fr.p1 != 0)
            else:
                st["bad_channel"] += 1
                self.trace("!", addr, "channel %d out of range, nothing changed" % ch)
        elif code == frames.CHANNELEXAM:
            self.reply(addr, frames.QUERY, fr.seq)
            ch, rate_code, port = fr.p2 & 0xFF, (fr.p2 >> 8) & 0xFF, fr.p2 >> 16
            st["last_exam_port"] = port
            st["last_exam_code"] = rate_code
            u.exam(addr, fr.p1 != 0, ch, rate_code, port)
        elif code == frames.SYNCTIME:
            t = frames.parse_systemtime(fr.payload)
            if t is None or not u.set_clock(*t):
                st["synctime_bad"] += 1
                self.trace("!", addr, "SYNCTIME with an unusable time, clock kept")
            self.ack(addr, fr.seq)
        elif code == frames.FLASHBUFFER:
            u.flash_buffer()
            self.reply(addr, frames.QUERY, fr.seq)

    def ack(self, addr, seq):
        if self.sim.opts.direct_ack:
            self.reply(addr, frames.QUERY, seq)

    def busy(self):
        if self.unit.busy_next > 0:
            self.unit.busy_next -= 1
            return True
        return self.sim.faults.chance(self.sim.faults.busy)

    def connect_params(self):
        o = self.sim.opts
        p1 = (len(self.unit.channels) & 0xFF) | ((o.model_number & 0x7F) << 8)
        if o.model_flag:
            p1 |= 0x8000
        return p1, 0x10000 if o.buffer_present else 0

    def auth(self, fr, addr, client):
        st = self.unit.stats
        o = self.sim.opts
        good = len(fr.payload) >= 2 * frames.AUTH_FIELD and fr.payload[:40] == \
            frames.auth_payload(o.login or "", o.password or "")
        if self.sim.faults.refuse_login:
            good = False
        if not self.login_required:
            good = True
        if good:
            st["auth_ok"] += 1
            client.authorized = True
            self.ack(addr, fr.seq)
        else:
            st["auth_fail"] += 1
            client.authorized = False
            self.reply(addr, frames.AUTHERR, fr.seq)


def known_command(code):
    return code >= frames.CONNECT and code in frames.CODE_NAMES


def describe_event(p):
    """Short text of an event packet for the trace."""
    flags, rtype, ch = p[3], p[4], p[5]
    names = {frames.EV_TIME: "TIME", frames.EV_CONFIG: "CONFIGCHANGED",
             frames.EV_INFO: "INFO", frames.EV_STATE: "CHANNELSTATE",
             frames.EV_LOG: "LOG", frames.EV_POWER: "DEVICEPOWER"}
    text = names.get(flags, "flags=0x%02X" % flags)
    if flags == frames.EV_TIME and len(p) >= 12:
        text += " %02d.%02d.%04d %02d:%02d:%02d" % (p[9], p[10], 2000 + p[11],
                                                    p[8], p[7], p[6])
    elif flags == frames.EV_STATE and len(p) >= 8:
        text += " ch=%d line=%d write=%d" % (ch, p[6], p[7])
    elif flags == frames.EV_INFO:
        text += " ch=%d" % ch
    elif flags == frames.EV_LOG and len(p) >= 9:
        text += " ch=%d type=%d act=%d line=%d write=%d mask=0x%02X" % (
            ch, rtype, p[6] & 15, p[6] >> 4, p[7], p[8])
    return text + " len=%d" % len(p)


class Service:
    """One command port per unit, and the one-second tick of every unit."""

    name = "cmd"

    def __init__(self, sim):
        self.sim = sim
        self.ports = []
        self._tick_handle = None

    async def start(self):
        loop = asyncio.get_running_loop()
        o = self.sim.opts
        for unit in self.sim.units:
            addr, port = self.sim.unit_address(unit.index, o.cmd_port)
            _, proto = await loop.create_datagram_endpoint(
                lambda u=unit: CmdPort(self.sim, u), local_addr=(addr, port))
            unit.cmd = proto
            self.ports.append(proto)
            self.sim.announce(self.name, unit.index, *proto.bound())
        self._schedule(loop.time())

    def _schedule(self, last):
        loop = asyncio.get_running_loop()
        nxt = last + self.sim.opts.time_period
        self._tick_handle = loop.call_at(nxt, self._tick, nxt)

    def _tick(self, when):
        now = self.sim.clock()
        for p in self.ports:
            p.tick(now)
        self._schedule(when)

    def stop(self):
        if self._tick_handle:
            self._tick_handle.cancel()
        for p in self.ports:
            if p.transport:
                p.transport.close()
