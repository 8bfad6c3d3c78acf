"""The unit's FTP storage: TOTAL.LOG records by their documented offsets, the
folder layout by the storage byte, and files as the FTP server hands them out."""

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
        self.assertEqual(len(r["name"]), 8)
        self.assertGreaterEqual(r["duration"], 250)
        wav = self.fetch(f, "/USB_DISK/SIMU0000/%s/%s/%s.%s"
                         % (r["folder"], r["day"], r["name"], r["ext"]))
        self.assertEqual(len(wav), r["size"])
        self.assertEqual(wav[:4], b"RIFF")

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
