"""The unit's FTP storage: TOTAL.LOG records by their documented offsets, the
folder layout by the storage byte, and files as the FTP server hands them out."""

import calendar
import ftplib
import io
import struct
import tempfile
import time
import unittest

from tests.support import SimProcess


def fields(rec):
    """A TOTAL.LOG record taken apart by the documented offsets."""
    return {
        "type": struct.unpack_from("<H", rec, 0)[0],
        "channel": rec[6],
        "key": rec[8:46],
        "folder": rec[10:21].decode().strip(),
        "day": rec[22:33].decode().strip(),
        "name": rec[34:42].decode().strip(),
        "ext": rec[42:45].decode().strip(),
        "activation": rec[46],
        "incoming": rec[50:70].split(b"\0")[0].decode(),
        "ring": struct.unpack_from("<I", rec, 90)[0],
        "duration": struct.unpack_from("<I", rec, 94)[0],
        "size": struct.unpack_from("<I", rec, 98)[0],
    }


def chunks(wav):
    """The RIFF WAVE file's chunks: id -> body."""
    assert wav[:4] == b"RIFF" and wav[8:12] == b"WAVE"
    out, at = {}, 12
    while at + 8 <= len(wav):
        cid, size = wav[at:at + 4], struct.unpack_from("<I", wav, at + 4)[0]
        out[cid] = wav[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return out


def tag_fields(tag):
    """The recording tag by its documented offsets."""
    return {
        "channel": struct.unpack_from("<H", tag, 44)[0],
        "descr": tag[24:44].decode().strip(),
        "start": tag[46:60].decode(),
        "name": tag[46:62].decode(),
        "activation": tag[62],
        "incoming": tag[66:86].split(b"\0")[0].decode(),
        "ring": struct.unpack_from("<I", tag, 106)[0],
        "duration": struct.unpack_from("<I", tag, 110)[0],
        "size": struct.unpack_from("<I", tag, 114)[0],
        "rate": struct.unpack_from("<I", tag, 120)[0],
    }


class StorageTest(unittest.TestCase):
    def start(self, *args):
        self.tmp = tempfile.TemporaryDirectory()
        sim = SimProcess("--ftp-listen", "0", "--storage-dir", self.tmp.name, *args)
        self.addCleanup(sim.close)
        self.addCleanup(self.tmp.cleanup)
        return sim

    def ftp(self, sim, user="anyone", password="x"):
        addr, port = sim.addr("ftp")
        f = ftplib.FTP()
        f.connect(addr, port, timeout=5)
        f.login(user, password)
        self.addCleanup(f.close)
        return f

    def fetch(self, f, path):
        out = io.BytesIO()
        f.retrbinary("RETR " + path, out.write)
        return out.getvalue()

    def test_an_ended_call_lands_as_recording_then_record(self):
        sim = self.start("--channels", "4")
        self.assertEqual(sim.control("call start 2 5551234"), "ok")
        time.sleep(0.3)
        self.assertEqual(sim.control("call end 2"), "ok")
        f = self.ftp(sim)
        log = self.fetch(f, "/USB_DISK/SIMU0000/TOTAL.LOG")
        self.assertEqual(len(log), 128)
        r = fields(log)
        self.assertEqual((r["type"], r["channel"], r["folder"], r["ext"]), (6, 2, "CHANNEL2", "WAV"))
        self.assertEqual(r["key"][:2], b"1:")
        self.assertEqual(r["key"][-1:], b":")
        self.assertEqual(r["incoming"], "5551234")
        self.assertEqual(len(r["day"]), 8)
        self.assertGreaterEqual(r["duration"], 250)
        wav = self.fetch(f, "/USB_DISK/SIMU0000/%s/%s/%s.%s"
                         % (r["folder"], r["day"], r["name"], r["ext"]))
        self.assertEqual(len(wav), r["size"])
        parts = chunks(wav)
        self.assertEqual(len(parts[b"talv"]), 128)
        t = tag_fields(parts[b"talv"])
        self.assertEqual((t["channel"], t["descr"], t["activation"], t["incoming"]),
                         (2, "Line 2", r["activation"], "5551234"))
        self.assertEqual((t["ring"], t["duration"], t["size"], t["rate"]),
                         (r["ring"], r["duration"], r["size"], 8000))
        self.assertEqual(len(parts[b"data"]), r["duration"] * 16)

    def test_recordings_are_named_by_eight_characters_in_storage_log_and_tag(self):
        sim = self.start("--channels", "2", "--log-prefill", "6")
        for _ in range(2):  # two calls in one second on one channel
            self.assertEqual(sim.control("call start 1"), "ok")
            self.assertEqual(sim.control("call end 1"), "ok")
        f = self.ftp(sim)
        log = self.fetch(f, "/USB_DISK/SIMU0000/TOTAL.LOG")
        self.assertEqual(len(log), 8 * 128)
        for i in range(0, len(log), 128):
            r = fields(log[i:i + 128])
            with self.subTest(record=i // 128):
                # HHMMSS, then two more characters
                self.assertRegex(r["name"], r"^([01][0-9]|2[0-3])[0-5][0-9][0-5][0-9][0-9]{2}$")
                folder = "/USB_DISK/SIMU0000/%s/%s" % (r["folder"], r["day"])
                self.assertIn(r["name"] + "." + r["ext"],
                              [n.rsplit("/", 1)[-1] for n in f.nlst(folder)])
                tag = tag_fields(chunks(self.fetch(f, "%s/%s.%s" % (folder, r["name"],
                                                                     r["ext"])))[b"talv"])
                self.assertEqual(tag["name"], r["day"] + r["name"])
                self.assertEqual(tag["start"], r["day"] + r["name"][:6])

    def test_files_are_dated_as_recorded_and_each_unit_has_its_own_history(self):
        sim = self.start("--units", "2", "--spread", "both", "--channels", "4",
                         "--log-prefill", "20")
        histories = []
        for unit in (0, 1):
            addr, port = sim.addr("ftp", unit)
            f = ftplib.FTP()
            f.connect(addr, port, timeout=5)
            f.login("any", "x")
            self.addCleanup(f.close)
            log = self.fetch(f, "/USB_DISK/SIMU%04d/TOTAL.LOG" % unit)
            records = [fields(log[i:i + 128]) for i in range(0, len(log), 128)]
            histories.append([(r["day"], r["name"], r["incoming"]) for r in records])
            self.assertEqual({r["activation"] for r in records}, {1, 2}, "both directions")
            for r in records[:3] + records[-3:]:
                started = time.mktime(time.strptime(r["day"] + r["name"][:6], "%Y%m%d%H%M%S"))
                stamp = f.sendcmd("MDTM /USB_DISK/SIMU%04d/%s/%s/%s.%s" % (
                    unit, r["folder"], r["day"], r["name"], r["ext"])).split()[1]
                # MDTM answers in UTC.
                written = calendar.timegm(time.strptime(stamp[:14], "%Y%m%d%H%M%S"))
                self.assertLessEqual(started, written)
                self.assertLessEqual(written, started + r["duration"] / 1000 + 1)
        self.assertFalse(set(histories[0]) & set(histories[1]), "two units, two histories")

    def test_calls_in_one_second_on_a_channel_get_their_own_names(self):
        sim = self.start("--channels", "2")
        for _ in range(3):
            self.assertEqual(sim.control("call start 1"), "ok")
            self.assertEqual(sim.control("call end 1"), "ok")
        log = self.fetch(self.ftp(sim), "/USB_DISK/SIMU0000/TOTAL.LOG")
        keys = {fields(log[i:i + 128])["key"] for i in range(0, len(log), 128)}
        self.assertEqual(len(keys), 3)

    def test_every_prefilled_call_has_its_recording_and_notes_have_their_folder(self):
        sim = self.start("--channels", "3", "--log-prefill", "12")
        f = self.ftp(sim)
        log = self.fetch(f, "/USB_DISK/SIMU0000/TOTAL.LOG")
        self.assertEqual(len(log), 12 * 128)
        for i in range(0, len(log), 128):
            r = fields(log[i:i + 128])
            wav = self.fetch(f, "/USB_DISK/SIMU0000/%s/%s/%s.%s"
                             % (r["folder"], r["day"], r["name"], r["ext"]))
            self.assertEqual(len(wav), r["size"])
        self.assertIn("COMMENT", f.nlst("/USB_DISK/SIMU0000"))
        self.assertEqual(self.fetch(f, "/USB_DISK/SIMU0000/COMMENT/COMMENT.LOG"), b"")
        bare = self.start("--no-comment-folder")
        self.assertNotIn("COMMENT", self.ftp(bare).nlst("/USB_DISK/SIMU0000"))

    def test_storage_byte_and_identity_choose_the_folder(self):
        cases = [("3", "ABCDEFGHIJK", "/USB_DISK/ABCDEFGH.IJK/TOTAL.LOG"),
                 ("2", "UNIT1", "/FLASHBUF/TOTAL.LOG"),
                 ("5", "SD", "/SDC_DISK/SD/TOTAL.LOG"),
                 ("0", "ROOTNAME", "/ROOTNAME/TOTAL.LOG")]
        for storage, ident, path in cases:
            with self.subTest(storage=storage):
                sim = self.start("--storage-type", storage, "--unit-id", ident,
                                 "--log-prefill", "3", "--prefill-files", "1")
                self.assertEqual(sim.control("storage log").split()[1], "log=" + path)
                log = self.fetch(self.ftp(sim), path)
                self.assertEqual(len(log), 3 * 128)
                times = [fields(log[i:i + 128])["day"] + fields(log[i:i + 128])["name"]
                         for i in range(0, len(log), 128)]
                self.assertEqual(times, sorted(times), "a log grows in time order")

    def test_login_is_checked_when_the_unit_has_one(self):
        sim = self.start("--login", "admin", "--password", "pw")
        with self.assertRaises(ftplib.error_perm):
            self.ftp(sim, "admin", "wrong")
        self.ftp(sim, "admin", "pw").nlst("/")

    def test_cut_and_removed_log(self):
        sim = self.start("--log-prefill", "4", "--prefill-files", "0")
        self.assertEqual(sim.control("storage cut"), "ok size=%d" % (4 * 128 - 64))
        self.assertEqual(sim.control("storage remove"), "ok")
        self.assertTrue(sim.control("storage remove").startswith("error"))
        with self.assertRaises(ftplib.error_perm):
            self.fetch(self.ftp(sim), "/USB_DISK/SIMU0000/TOTAL.LOG")


if __name__ == "__main__":
    unittest.main()
