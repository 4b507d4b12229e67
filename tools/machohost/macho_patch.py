#!/usr/bin/env python3
"""Broken copies of a thin Mach-O slice, for the host's refusal checks.

rename-import IN OLD NEW OUT  every occurrence of the import name OLD becomes NEW (same length),
                              so the bind opcodes ask for a name libSystem does not have
break-unwind IN OUT           the first common encoding of __unwind_info defers to __eh_frame,
                              which the host must refuse to follow
"""
import struct
import sys


def unwind_info_offset(data):
    magic, _cpu, _sub, _kind, ncmds, _size, _flags, _res = struct.unpack_from("<8I", data, 0)
    if magic != 0xFEEDFACF:
        sys.exit("not a thin 64-bit Mach-O file")
    at = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<2I", data, at)
        if cmd == 0x19:  # LC_SEGMENT_64
            nsects = struct.unpack_from("<I", data, at + 64)[0]
            for s in range(nsects):
                sec = at + 72 + s * 80
                name = data[sec:sec + 16].rstrip(b"\0")
                if name == b"__unwind_info":
                    return struct.unpack_from("<I", data, sec + 48)[0]
        at += size
    sys.exit("no __unwind_info section")


def main():
    action = sys.argv[1]
    data = bytearray(open(sys.argv[2], "rb").read())
    if action == "rename-import":
        old, new, out = sys.argv[3].encode(), sys.argv[4].encode(), sys.argv[5]
        if len(old) != len(new) or old + b"\0" not in data:
            sys.exit("the names must have the same length and the old one must be there")
        data = data.replace(old + b"\0", new + b"\0")
    elif action == "break-unwind":
        out = sys.argv[3]
        info = unwind_info_offset(data)
        common_offset, common_count = struct.unpack_from("<2I", data, info + 4)
        if common_count == 0:
            sys.exit("__unwind_info has no common encodings")
        struct.pack_into("<I", data, info + common_offset, 0x04000000)  # x86_64 DWARF mode
    else:
        sys.exit(__doc__)
    open(out, "wb").write(data)


main()
