#!/usr/bin/env python3
"""Prints the version resource of a Windows PE file (DLL or EXE) as NAME=VALUE lines.

FileVersion# and ProductVersion# are the numbers of the fixed part (what Explorer shows as
"File version"), the other lines are the strings of the first string table.
Usage: pe-version.py FILE; exits 1 when the file has no version resource.
"""
import struct
import sys

RT_VERSION = 16


def fail(message):
    print(f"pe-version: {message}", file=sys.stderr)
    sys.exit(1)


def read_pe(data):
    if data[:2] != b"MZ":
        fail("not a PE file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail("not a PE file")
    sections_count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva, resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
    sections = []
    table = optional + optional_size
    for i in range(sections_count):
        virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, table + i * 40 + 8)
        sections.append((rva, max(virtual_size, raw_size), raw_offset))
    return resource_rva, resource_size, sections


def offset_of(rva, sections):
    for start, size, raw in sections:
        if start <= rva < start + size:
            return raw + rva - start
    fail(f"address {rva:#x} is in no section")


def first_entry(data, base, directory, want_id=None):
    named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
    for i in range(named + numbered):
        name, target = struct.unpack_from("<II", data, base + directory + 16 + i * 8)
        if want_id is None or (not name & 0x80000000 and name == want_id):
            return target
    return None


def version_blob(data):
    resource_rva, resource_size, sections = read_pe(data)
    if not resource_rva or not resource_size:
        fail("no resources")
    base = offset_of(resource_rva, sections)
    target = first_entry(data, base, 0, RT_VERSION)
    if target is None:
        fail("no version resource")
    # Type, then name, then language directory; then the data entry.
    for _ in range(2):
        if not target & 0x80000000:
            break
        target = first_entry(data, base, target & 0x7FFFFFFF)
        if target is None:
            fail("empty version resource directory")
    data_rva, size = struct.unpack_from("<II", data, base + target)
    start = offset_of(data_rva, sections)
    return data[start:start + size]


def align4(n):
    return (n + 3) & ~3


def parse_block(blob, at):
    """One VS_VERSIONINFO-style node: (key, value bytes, value type, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", blob, at)
    end = at + length
    key_end = at + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[at + 6:key_end].decode("utf-16-le")
    value_at = align4(key_end + 2)
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = blob[value_at:value_at + value_bytes]
    children = []
    child = align4(value_at + value_bytes)
    while child < end:
        node = parse_block(blob, child)
        children.append(node)
        if node[4] <= child:
            break
        child = align4(node[4])
    return key, value, value_type, children, end


def main():
    if len(sys.argv) != 2:
        print("usage: pe-version.py FILE", file=sys.stderr)
        sys.exit(2)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    key, value, _, children, _ = parse_block(version_blob(data), 0)
    if key != "VS_VERSION_INFO" or len(value) < 52:
        fail("malformed version resource")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", value, 0)
    if signature != 0xFEEF04BD:
        fail("malformed fixed version information")
    numbers = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    print(f"FileVersion#={numbers(file_ms, file_ls)}")
    print(f"ProductVersion#={numbers(product_ms, product_ls)}")
    for child in children:
        if child[0] != "StringFileInfo" or not child[3]:
            continue
        for name, text, _, _, _ in child[3][0][3]:
            print(f"{name}={text.decode('utf-16-le').rstrip(chr(0))}")


if __name__ == "__main__":
    main()
