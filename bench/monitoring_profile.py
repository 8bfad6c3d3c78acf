#!/usr/bin/python3
"""Writes the settings store of a monitoring bench: one connection record per simulated unit,
monitored from the start, at the simulator's addresses (--spread addr: 127.0.0.1 + n).

usage: monitoring_profile.py PATH UNITS CHANNELS NAME DESCRIPTION [SETTING=VALUE ...]
Units are named NAME-1, NAME-2, ...; each SETTING is an AppSetting number, in the given order.
"""
import ipaddress
import struct
import sys

path, units, channels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
name, description = sys.argv[4], sys.argv[5]
settings = [(s.split("=", 1)[0], int(s.split("=", 1)[1])) for s in sys.argv[6:]]
base = r"Software\Omrax\Talvolog\talvoView\TalvoView"


def text(s):
    b = s.encode("latin-1")
    return bytes([len(b)]) + b


def record(unit_name, address):
    i = lambda v: struct.pack("<i", v)
    return (text(unit_name) + i(1) + i(1) + i(1) + i(0) + text(address) + text(description) +
            text("") + text("") + text("") + i(1) + i(channels) + i(0))


dword = lambda v: struct.pack("<I", v).hex()
lines = ["TALVOREG 1"]
parts = base.split("\\")
for n in range(1, len(parts) + 1):
    lines.append("K HKEY_CURRENT_USER =" + "\\".join(parts[:n]))
lines.append("K HKEY_CURRENT_USER =" + base + "\\AppSetting")
for key, value in settings:
    lines.append("V 4 %s =%s" % (dword(value), key))
lines.append("K HKEY_CURRENT_USER =" + base + "\\Connection")
for n in range(units):
    address = str(ipaddress.ip_address("127.0.0.1") + n)
    lines.append("V 3 %s =%d" % (record("%s-%d" % (name, n + 1), address).hex(), n))
lines.append("V 4 %s =NumUnit" % dword(units))
lines.append("V 4 %s =Version" % dword(2))
open(path, "w").write("\n".join(lines) + "\n")
