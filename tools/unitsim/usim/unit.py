"""The state of one simulated recorder unit, apart from any socket.

Channels are 0-based here, as in command parameters; event packets and the
control interface number them from 1.
"""

import collections
import random
import time

from . import frames

# A recording as the simulated unit writes it: 16-bit mono PCM at 8000 Hz, headed by the
# RIFF, "fmt ", "talv" (the 128-byte recording tag) and "data" chunk headers.
RECORDING_HEAD_BYTES = 12 + 24 + 8 + 128 + 8


def recording_size(duration_ms):
    return RECORDING_HEAD_BYTES + duration_ms * 16


# Line states: 0 operator command, 1 automatic start, 2 fail, 3 disabled,
# 4 automatic start without DC, 5 automatic start with high DC voltage.
AUTO_START_STATES = (1, 4, 5)


def channel_folder(channel1):
    """Channel folders are 8.3 names: CHANNEL1..CHANNEL9, CHANNE10 upward."""
    if channel1 < 10:
        return "CHANNEL%d" % channel1
    return "CHANNE%02d" % channel1


# A recording's name has eight characters: its start time HHMMSS and two more, a number that
# keeps apart the calls one channel starts within the same second.
NAMES_PER_SECOND = 100


def recording_names(when, number=0):
    """(day folder, file name) of a recording that starts at this time: YYYYMMDD, HHMMSSnn."""
    tm = time.localtime(when)
    return ("%04d%02d%02d" % (tm.tm_year, tm.tm_mon, tm.tm_mday),
            "%02d%02d%02d%02d" % (tm.tm_hour, tm.tm_min, tm.tm_sec, number))


def free_recording_name(when, taken):
    """The first (day, name) of a call starting at `when` for which taken(day, name) is false:
    the next number in that second, or the next second once all are used."""
    while True:
        for number in range(NAMES_PER_SECOND):
            day, name = recording_names(when, number)
            if not taken(day, name):
                return day, name
        when += 1


def unit_random(opts, index, ident):
    """The unit's own dice: every unit has its own history and call pattern; --seed varies them
    all."""
    return random.Random("%d/%d/%s" % (opts.seed, index, ident))


def phone_number(rng):
    return "%d%06d" % (rng.choice((495, 812, 383, 343, 555)), rng.randrange(10 ** 6))


# The buffer: every writing channel adds one unit a second; once a quarter of it is used, the
# unit writes it out to its storage, a sixteenth of the whole a second, until it is empty.
BUFFER_WRITE_MARK = 0.25
BUFFER_WRITE_RATE = 1 / 16


def storage_root(storage, ident, kind):
    """(root, sub-folder) where a unit with this storage byte keeps files.

    kind 4 is the call log's view, kind 5 the MP3 recordings' view. The FTP
    side of the simulator lays its tree out by this.
    """
    kind4 = (0, 1, 1, 2, 1, 3, 1)
    kind5 = (0, 1, 0, 2, 2, 3, 3)
    table = kind4 if kind == 4 else kind5 if kind == 5 else None
    if table is not None:
        kind = table[storage] if 0 <= storage < len(table) else 0
    if kind == 0:
        return ident, ""
    if kind == 1:
        return "FLASHBUF", ""
    if kind == 2:
        return "USB_DISK", ident
    if kind == 3:
        return "SDC_DISK", ident
    return "", ""


class Channel:
    __slots__ = ("line_state", "manual_record", "number", "descr", "call")

    def __init__(self, line_state, number, descr):
        self.line_state = line_state
        self.manual_record = False
        self.number = number
        self.descr = descr
        self.call = None  # Call while a call is open


class Call:
    __slots__ = ("started", "incoming", "outgoing", "activation", "file",
                 "folder", "day", "last_continue", "auto")

    def __init__(self, started, incoming, outgoing, activation, file, folder,
                 day, auto):
        self.auto = auto
        self.started = started
        self.incoming = incoming
        self.outgoing = outgoing
        self.activation = activation
        self.file = file
        self.folder = folder
        self.day = day
        self.last_continue = started


class Unit:
    """One unit: its channels, clock, identity, calls and counters.

    Every change that the desktop would see is handed to `emit` as an event
    packet; the command port sets `emit` to send it to its clients.
    """

    def __init__(self, index, opts, clock=time.monotonic, wall=time.time):
        self.index = index
        self.opts = opts
        self.clock = clock
        self.wall = wall
        self.emit = lambda packet: None
        self.stats = collections.Counter()
        self.channels = [
            Channel(opts.initial_state, str(i + 1), "Line %d" % (i + 1))
            for i in range(opts.channels)
        ]
        self.ident = opts.unit_id.format(index=index)[:11]
        self.descr = opts.unit_desc.format(index=index)[:20]
        self.clock_offset = float(opts.clock_offset)
        self.powered = True
        self.flush_until = 0.0
        self.buffer_used = 0
        self.buffer_level = 0.0
        self.buffer_writing = False
        self.last_tick = None
        self.rng = unit_random(opts, index, self.ident)
        # Storage hook: whether a recording of that folder, day and name exists already.
        self.recording_exists = lambda folder, day, name: False
        self.next_auto_call = None
        self.auto_channel = 0
        self.busy_next = 0  # the next sequenced commands answered BUSY
        # Hooks that the ports fill in: the audio port takes CHANNELEXAM and
        # hears when a desktop leaves; the command port can forget desktops.
        self.exam = self._no_audio
        self.client_gone = lambda addr: None
        self.drop_clients = lambda: None
        # Called with (channel, call, duration ms) when a call ends (the storage).
        self.call_listeners = []
        self.storage = None

    def _no_audio(self, addr, on, ch, code, port):
        self.stats["exam_without_audio"] += 1

    # --- clock -------------------------------------------------------------

    def unit_time(self):
        return self.wall() + self.clock_offset

    def set_clock(self, y, mo, d, h, mi, s):
        """Sets the unit clock to a local date and time; False when invalid."""
        if not (1970 <= y <= 2099 and 1 <= mo <= 12 and 1 <= d <= 31 and h < 24
                and mi < 60 and s < 60):
            return False
        try:
            t = time.mktime((y, mo, d, h, mi, s, 0, 0, -1))
        except (OverflowError, ValueError):
            return False
        self.clock_offset = t - self.wall()
        return True

    def clock_tuple(self):
        tm = time.localtime(self.unit_time())
        return (tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec)

    # --- packets -----------------------------------------------------------

    def write_flag(self, ch):
        c = self.channels[ch]
        auto = c.call is not None and c.line_state in AUTO_START_STATES
        return c.manual_record or auto

    def time_packet(self):
        o = self.opts
        n = len(self.channels)
        return frames.time_packet(
            self.clock_tuple(), o.free_kb, self.clock() < self.flush_until,
            self.buffer_used, o.buffer_total, o.model_code,
            n if o.model_sub is None else o.model_sub, o.cpu_load,
            [o.dc_level] * n)

    def unit_info_packet(self):
        return frames.unit_info_packet(self.ident, self.descr,
                                       self.opts.unit_key, self.opts.storage_type)

    def channel_info_packet(self, ch):
        c = self.channels[ch]
        return frames.channel_info_packet(ch + 1, c.number, c.descr)

    def channel_state_packet(self, ch):
        return frames.channel_state_packet(
            ch + 1, self.channels[ch].line_state, self.write_flag(ch))

    def status_packets(self, selector):
        """The packets that answer GETSTATUS with these selector bits."""
        out = []
        if selector & frames.EV_TIME:
            out.append(self.time_packet())
        if selector & frames.EV_INFO:
            out.append(self.unit_info_packet())
            out += [self.channel_info_packet(c) for c in range(len(self.channels))]
        if selector & frames.EV_STATE:
            out += [self.channel_state_packet(c) for c in range(len(self.channels))]
        return out

    # --- channel commands --------------------------------------------------

    def valid_channel(self, ch):
        return 0 <= ch < len(self.channels)

    def set_line_state(self, ch, state):
        c = self.channels[ch]
        if c.line_state != state:
            c.line_state = state
        self.emit(self.channel_state_packet(ch))

    def set_work(self, ch, on):
        self.set_line_state(ch, self.opts.work_state if on else self.opts.idle_state)

    def set_record(self, ch, on):
        self.channels[ch].manual_record = bool(on)
        self.emit(self.channel_state_packet(ch))

    def flash_buffer(self):
        self.flush_until = self.clock() + self.opts.flush_secs
        self.buffer_used = 0
        self.buffer_level = 0.0
        self.buffer_writing = False

    # --- calls ---------------------------------------------------------------

    def _log(self, rtype, ch, fields):
        c = self.channels[ch]
        act = c.call.activation if c.call else 0
        self.stats["log_records_tx"] += 1
        self.emit(frames.log_packet(rtype, ch + 1, act, c.line_state,
                                    self.write_flag(ch), fields))

    def call_start(self, ch, incoming=None, outgoing=None, auto=False):
        """Opens a call on a channel; False when one is already open.

        Automatic calls end by themselves after the call length; the others
        stay open until `call_end`.
        """
        c = self.channels[ch]
        if c.call is not None:
            return False
        if incoming is None and outgoing is None:
            incoming = "555%04d" % (100 + ch)
        activation = 1 if incoming else 2
        # Recordings are named by their start time (HHMMSS) and a number within that second, as
        # the call log and the archive's log rebuild read the time of day from the name.
        folder = channel_folder(ch + 1)
        day, name = free_recording_name(
            self.unit_time(), lambda d, n: self._name_taken(folder, d, n))
        c.call = Call(self.clock(), incoming or "", outgoing or "", activation,
                      (name, self.opts.rec_ext[:3].upper()), folder, day, auto)
        self.stats["calls_started"] += 1
        self._log(frames.LOG_START, ch, {0: c.call.incoming, 1: c.call.outgoing,
                                         4: c.call.file, 6: self._location(c.call)})
        return True

    def _name_taken(self, folder, day, name):
        for c in self.channels:
            if c.call is not None and (c.call.folder, c.call.day, c.call.file[0]) == \
                    (folder, day, name):
                return True
        return self.recording_exists(folder, day, name)

    def _location(self, call):
        return [(call.folder, ""), (call.day, ""), call.file]

    def _duration_ms(self, call):
        return int((self.clock() - call.started) * 1000)

    def call_continue(self, ch):
        c = self.channels[ch]
        if c.call is None:
            return False
        c.call.last_continue = self.clock()
        self._log(frames.LOG_CONTINUE, ch, {3: self._duration_ms(c.call)})
        return True

    def call_end(self, ch):
        c = self.channels[ch]
        call = c.call
        if call is None:
            return False
        dur = self._duration_ms(call)
        fields = {0: call.incoming, 1: call.outgoing, 2: self.opts.ring_ms,
                  3: dur, 4: call.file,
                  5: recording_size(dur),
                  6: self._location(call), 7: (self.opts.rec_format, 0)}
        # The end record still reports the writing state of the call; the
        # following state packet shows the channel at rest.
        self._log(frames.LOG_END, ch, fields)
        c.call = None
        self.stats["calls_ended"] += 1
        for listener in self.call_listeners:
            listener(ch, call, dur)
        self.emit(self.channel_state_packet(ch))
        return True

    def power_event(self):
        self.emit(frames.simple_packet(frames.EV_POWER))

    def config_changed(self):
        self.emit(frames.simple_packet(frames.EV_CONFIG))

    # --- once a second -------------------------------------------------------

    def tick(self):
        """Periodic work: buffer fill, continuing and automatic calls."""
        now = self.clock()
        self._buffer(now)
        o = self.opts
        for ch, c in enumerate(self.channels):
            if c.call is None:
                continue
            if c.call.auto and now - c.call.started >= o.call_length:
                self.call_end(ch)
            elif o.continue_every > 0 and now - c.call.last_continue >= o.continue_every:
                self.call_continue(ch)
        if o.call_every > 0 and self.channels:
            if self.next_auto_call is None:
                # Units started together still ring at their own moments, each from its own
                # channel on.
                self.next_auto_call = now + o.call_every * self.rng.random()
                self.auto_channel = self.rng.randrange(len(self.channels))
            elif now >= self.next_auto_call:
                self.next_auto_call = now + o.call_every * self.rng.uniform(0.5, 1.5)
                for _ in range(len(self.channels)):
                    ch = self.auto_channel
                    self.auto_channel = (self.auto_channel + 1) % len(self.channels)
                    if self.channels[ch].call is None:
                        self._auto_call(ch)
                        break

    def _auto_call(self, ch):
        """A call of the unit's own: most come in, some go out."""
        if self.rng.random() < 0.6:
            self.call_start(ch, incoming=phone_number(self.rng), outgoing="", auto=True)
        else:
            self.call_start(ch, incoming="", outgoing=phone_number(self.rng), auto=True)

    def _buffer(self, now):
        elapsed = 0.0 if self.last_tick is None else max(0.0, now - self.last_tick)
        self.last_tick = now
        if now < self.flush_until:
            return
        total = self.opts.buffer_total
        writing = sum(1 for ch in range(len(self.channels)) if self.write_flag(ch))
        level = self.buffer_level + writing * elapsed
        if self.buffer_writing:
            level -= total * BUFFER_WRITE_RATE * elapsed
            if level <= 0:
                level, self.buffer_writing = 0.0, False
        elif level >= total * BUFFER_WRITE_MARK:
            self.buffer_writing = True
        self.buffer_level = min(float(total), level)
        self.buffer_used = int(self.buffer_level)
