#!/usr/bin/env python3
"""Checks a Mach-O file (universal or thin) the way a Mac would use it, from its own bytes.

Per slice:
  unwind     a slice holding ___cxa_throw carries a personality routine and exception tables
             (every LSDA inside __gcc_except_tab), and every DWARF-mode entry of __unwind_info
             names an FDE in __eh_frame that starts at that very function
  frames     arm64: every function that calls another sets up a frame record (x29 = sp + n)
  signature  the CodeDirectory of LC_CODE_SIGNATURE: codeLimit is the signature's offset, every
             page hash matches the bytes (required on arm64)
  imports    every undefined and bound symbol is exported for the slice's architecture by the
             libSystem stub given with --tbd, and every bind names libSystem
  layout     the arm64 slice sits at a multiple of 16384 in a universal file, no segment is both
             writable and executable
  isa        x86_64: no VEX/EVEX (AVX, AVX-512, FMA), BMI or SSE4 instruction (llvm-objdump)

Usage: macho_check.py FILE [--checks a,b,...] [--tbd libSystem.tbd] [--objdump llvm-objdump]
                           [--lsda SYMBOL ...]
--lsda: the named function must carry exception tables and a personality routine.
Prints one line per slice with what it saw; exits 1 with one line per fault.
"""
import argparse
import hashlib
import re
import struct
import subprocess
import sys

ALL_CHECKS = ("unwind", "frames", "signature", "imports", "layout", "isa")
CPU_X86_64, CPU_ARM64 = 0x01000007, 0x0100000C
ARCH_NAMES = {CPU_X86_64: "x86_64", CPU_ARM64: "arm64"}
LIBSYSTEM = "/usr/lib/libSystem.B.dylib"

LC_SEGMENT_64, LC_SYMTAB, LC_CODE_SIGNATURE = 0x19, 0x2, 0x1D
LC_DYLD_INFO, LC_DYLD_INFO_ONLY, LC_DYLD_CHAINED_FIXUPS = 0x22, 0x80000022, 0x80000034
DYLIB_COMMANDS = (0xC, 0x80000018, 0x8000001F, 0x20, 0x80000023)
VM_WRITE, VM_EXECUTE = 0x2, 0x4


class Fault(Exception):
    pass


def uleb(data, pos):
    result = shift = 0
    while True:
        if pos >= len(data):
            raise Fault("truncated ULEB128")
        b = data[pos]
        pos += 1
        result |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return result, pos


def sleb(data, pos):
    result = shift = 0
    while True:
        b = data[pos]
        pos += 1
        result |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            if b & 0x40:
                result -= 1 << shift
            return result, pos


def cstring(data, pos):
    end = data.index(b"\0", pos)
    return data[pos:end].decode("latin-1"), end + 1


def slices(data):
    """(arch name, offset in the file, bytes) per slice; universal files also give their offsets."""
    magic = struct.unpack_from(">I", data)[0]
    if magic == 0xCAFEBABE:
        count = struct.unpack_from(">I", data, 4)[0]
        out = []
        for i in range(count):
            cpu, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
            out.append((ARCH_NAMES.get(cpu & 0xFFFFFFFF, hex(cpu)), offset, data[offset:offset + size]))
        return True, out
    if struct.unpack_from("<I", data)[0] == 0xFEEDFACF:
        cpu = struct.unpack_from("<I", data, 4)[0]
        return False, [(ARCH_NAMES.get(cpu, hex(cpu)), 0, data)]
    raise Fault(f"not a 64-bit Mach-O or universal file (magic {magic:#x})")


class Slice:
    def __init__(self, arch, data):
        self.arch, self.data = arch, data
        magic, cpu, _, self.filetype, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", data)
        if magic != 0xFEEDFACF:
            raise Fault("slice is not a 64-bit Mach-O")
        self.segments, self.sections, self.dylibs = [], {}, []
        self.symtab = self.dyld_info = self.code_signature = self.chained = None
        pos = 32
        for _ in range(ncmds):
            cmd, size = struct.unpack_from("<II", data, pos)
            if cmd == LC_SEGMENT_64:
                name = data[pos + 8:pos + 24].rstrip(b"\0").decode()
                vmaddr, vmsize, fileoff, filesize, maxprot, initprot, nsects, _ = \
                    struct.unpack_from("<QQQQiiII", data, pos + 24)
                self.segments.append(dict(name=name, command=pos, vmaddr=vmaddr, vmsize=vmsize, fileoff=fileoff,
                                          filesize=filesize, maxprot=maxprot, initprot=initprot))
                for s in range(nsects):
                    at = pos + 72 + 80 * s
                    sect = data[at:at + 16].rstrip(b"\0").decode()
                    seg = data[at + 16:at + 32].rstrip(b"\0").decode()
                    addr, ssize, offset = struct.unpack_from("<QQI", data, at + 32)
                    self.sections[(seg, sect)] = dict(addr=addr, size=ssize, offset=offset)
            elif cmd == LC_SYMTAB:
                self.symtab = struct.unpack_from("<IIII", data, pos + 8)
            elif cmd in (LC_DYLD_INFO, LC_DYLD_INFO_ONLY):
                self.dyld_info = struct.unpack_from("<10I", data, pos + 8)
            elif cmd == LC_CODE_SIGNATURE:
                self.code_signature = struct.unpack_from("<II", data, pos + 8)
            elif cmd == LC_DYLD_CHAINED_FIXUPS:
                self.chained = struct.unpack_from("<II", data, pos + 8)
            elif cmd in DYLIB_COMMANDS:
                name_off = struct.unpack_from("<I", data, pos + 8)[0]
                self.dylibs.append(cstring(data, pos + name_off)[0])
            pos += size
        text = [s for s in self.segments if s["name"] == "__TEXT"]
        self.base = text[0]["vmaddr"] if text else 0
        self.symbols = self._symbols()

    def section(self, seg, sect):
        s = self.sections.get((seg, sect))
        if not s or s["size"] == 0:
            return None
        return s

    def section_bytes(self, s):
        return self.data[s["offset"]:s["offset"] + s["size"]]

    def _symbols(self):
        out = []
        if not self.symtab:
            return out
        symoff, nsyms, stroff, _ = self.symtab
        for i in range(nsyms):
            strx, ntype, nsect, ndesc, value = struct.unpack_from("<IBBHQ", self.data, symoff + 16 * i)
            if ntype & 0xE0:  # debugging entries
                continue
            name = cstring(self.data, stroff + strx)[0]
            out.append(dict(name=name, type=ntype & 0x0E, ext=bool(ntype & 1), sect=nsect,
                            desc=ndesc, value=value))
        return out

    def defined(self):
        return {s["name"]: s["value"] for s in self.symbols if s["type"] == 0x0E}


# ---- unwind ----

def read_pointer(data, pos, enc, addr_of):
    """A DW_EH_PE-encoded pointer at data[pos]; addr_of(pos) is that byte's address."""
    if enc == 0xFF:
        return None, pos
    fmt = enc & 0x0F
    start = pos
    if fmt == 0x00:
        value = struct.unpack_from("<Q", data, pos)[0]; pos += 8
    elif fmt == 0x01:
        value, pos = uleb(data, pos)
    elif fmt == 0x02:
        value = struct.unpack_from("<H", data, pos)[0]; pos += 2
    elif fmt == 0x03:
        value = struct.unpack_from("<I", data, pos)[0]; pos += 4
    elif fmt == 0x04:
        value = struct.unpack_from("<Q", data, pos)[0]; pos += 8
    elif fmt == 0x09:
        value, pos = sleb(data, pos)
    elif fmt == 0x0A:
        value = struct.unpack_from("<h", data, pos)[0]; pos += 2
    elif fmt == 0x0B:
        value = struct.unpack_from("<i", data, pos)[0]; pos += 4
    elif fmt == 0x0C:
        value = struct.unpack_from("<q", data, pos)[0]; pos += 8
    else:
        raise Fault(f"pointer encoding {enc:#x} not understood")
    if enc & 0x70 == 0x10:
        value += addr_of(start)
    elif enc & 0x70:
        raise Fault(f"pointer application {enc:#x} not understood")
    return value & 0xFFFFFFFFFFFFFFFF, pos


def parse_eh_frame(sl):
    """{offset: record} for every CIE and FDE of __eh_frame."""
    s = sl.section("__TEXT", "__eh_frame")
    if not s:
        return None, {}
    data = sl.section_bytes(s)
    addr_of = lambda p: s["addr"] + p
    records, cies, pos = {}, {}, 0
    while pos + 4 <= len(data):
        length = struct.unpack_from("<I", data, pos)[0]
        if length == 0:
            break
        if length == 0xFFFFFFFF:
            raise Fault("__eh_frame: 64-bit records not understood")
        body, end = pos + 4, pos + 4 + length
        cie_id = struct.unpack_from("<I", data, body)[0]
        if cie_id == 0:
            p = body + 5
            aug, p = cstring(data, p)
            _, p = uleb(data, p)
            _, p = sleb(data, p)
            _, p = uleb(data, p) if data[body + 4] != 1 else (data[p], p + 1)
            cie = dict(kind="cie", fde_enc=0, lsda_enc=0xFF, personality=None)
            if aug.startswith("z"):
                _, p = uleb(data, p)
                for c in aug[1:]:
                    if c == "P":
                        penc = data[p]
                        cie["personality"], p = read_pointer(data, p + 1, penc, addr_of)
                    elif c == "L":
                        cie["lsda_enc"] = data[p]; p += 1
                    elif c == "R":
                        cie["fde_enc"] = data[p]; p += 1
            cies[pos] = cie
            records[pos] = cie
        else:
            cie_at = body - cie_id
            cie = cies.get(cie_at)
            if cie is None:
                raise Fault(f"__eh_frame: FDE at {pos:#x} names no CIE")
            p = body + 4
            begin, p = read_pointer(data, p, cie["fde_enc"], addr_of)
            span, p = read_pointer(data, p, cie["fde_enc"] & 0x0F, addr_of)
            lsda = None
            if cie["lsda_enc"] != 0xFF:
                _, p = uleb(data, p)
                lsda, p = read_pointer(data, p, cie["lsda_enc"], addr_of)
                lsda = lsda or None
            records[pos] = dict(kind="fde", begin=begin, span=span, lsda=lsda, cie=cie)
        pos = end
    return s, records


def parse_unwind_info(sl):
    s = sl.section("__TEXT", "__unwind_info")
    if not s:
        return None
    d = sl.section_bytes(s)
    version, common_off, common_n, pers_off, pers_n, index_off, index_n = struct.unpack_from("<7I", d)
    if version != 1:
        raise Fault(f"__unwind_info version {version}")
    common = list(struct.unpack_from(f"<{common_n}I", d, common_off))
    personalities = list(struct.unpack_from(f"<{pers_n}I", d, pers_off))
    index = [struct.unpack_from("<III", d, index_off + 12 * i) for i in range(index_n)]
    functions = []
    for func_base, page_off, _ in index[:-1]:
        kind = struct.unpack_from("<I", d, page_off)[0]
        if kind == 2:
            _, entries_off, n = struct.unpack_from("<IHH", d, page_off)
            for i in range(n):
                functions.append(struct.unpack_from("<II", d, page_off + entries_off + 8 * i))
        elif kind == 3:
            _, entries_off, n, enc_off, enc_n = struct.unpack_from("<IHHHH", d, page_off)
            local = list(struct.unpack_from(f"<{enc_n}I", d, page_off + enc_off))
            for i in range(n):
                e = struct.unpack_from("<I", d, page_off + entries_off + 4 * i)[0]
                k = e >> 24
                enc = common[k] if k < common_n else local[k - common_n]
                functions.append((func_base + (e & 0xFFFFFF), enc))
        else:
            raise Fault(f"__unwind_info: second-level page kind {kind}")
    lsda_start, lsda_end = index[0][2], index[-1][2]
    lsdas = [struct.unpack_from("<II", d, p) for p in range(lsda_start, lsda_end, 8)]
    end = index[-1][0]
    return dict(functions=functions, personalities=personalities, lsdas=lsdas, end=end)


DWARF_MODE = {"arm64": 0x03000000, "x86_64": 0x04000000}


def check_unwind(sl, lsda_symbols):
    faults, notes = [], []
    info = parse_unwind_info(sl)
    eh, records = parse_eh_frame(sl)
    tables = sl.section("__TEXT", "__gcc_except_tab")
    names = {s["name"] for s in sl.symbols}
    throws = "___cxa_throw" in names
    functions = info["functions"] if info else []
    dwarf = [(f, e) for f, e in functions if e & 0x0F000000 == DWARF_MODE[sl.arch]]
    for func, enc in dwarf:
        at = enc & 0x00FFFFFF
        rec = records.get(at)
        if rec is None or rec["kind"] != "fde":
            faults.append(f"__unwind_info sends the function at {sl.base + func:#x} to __eh_frame+{at:#x}, "
                          + ("and there is no __eh_frame" if eh is None else "where no FDE starts"))
        elif rec["begin"] != sl.base + func:
            faults.append(f"the FDE at __eh_frame+{at:#x} describes {rec['begin']:#x}, "
                          f"not the function at {sl.base + func:#x}")
        if len(faults) > 5:
            faults.append("...")
            break
    fdes = [r for r in records.values() if r["kind"] == "fde"]
    personality_count = len(info["personalities"] if info else []) + \
        len({id(r["cie"]) for r in fdes if r["cie"]["personality"]})
    lsda_addrs = [sl.base + l for _, l in (info["lsdas"] if info else [])] + \
        [r["lsda"] for r in fdes if r["lsda"]]
    for a in lsda_addrs:
        if not tables or not tables["addr"] <= a < tables["addr"] + tables["size"]:
            faults.append(f"an LSDA at {a:#x} lies outside __gcc_except_tab")
            break
    if throws:
        if personality_count == 0:
            faults.append("___cxa_throw is linked in but no personality routine is")
        if not tables or not lsda_addrs:
            faults.append("___cxa_throw is linked in but the exception tables (__gcc_except_tab) are not")
        if "___gxx_personality_v0" not in names:
            faults.append("___cxa_throw is linked in but ___gxx_personality_v0 is not")
    defined = sl.defined()
    for name in lsda_symbols:
        addr = defined.get(name)
        if addr is None:
            faults.append(f"{name} is not defined")
            continue
        with_lsda = {sl.base + f for f, _ in (info["lsdas"] if info else [])} | \
            {r["begin"] for r in fdes if r["lsda"]}
        if addr not in with_lsda:
            faults.append(f"{name} has no exception table")
    notes.append(f"{len(functions)} functions, {len(dwarf)} DWARF-mode, {len(fdes)} FDEs, "
                 f"{personality_count} personality, {len(lsda_addrs)} with exception tables")
    return faults, notes


def function_ranges(sl):
    info = parse_unwind_info(sl)
    if not info:
        return []
    starts = sorted({f for f, _ in info["functions"]})
    ends = starts[1:] + [info["end"]]
    return list(zip(starts, ends))


def vm_bytes(sl, addr, size):
    for seg in sl.segments:
        if seg["vmaddr"] <= addr and addr + size <= seg["vmaddr"] + seg["filesize"]:
            off = seg["fileoff"] + addr - seg["vmaddr"]
            return sl.data[off:off + size]
    return b""


# libc++abi functions that Zig's clang builds without setting x29 even with frame pointers kept:
# they save the caller's frame record with x30 and leave x29 alone, so the chain stays whole and
# only skips them.
FRAMELESS_RUNTIME = {"___cxa_begin_catch", "__ZSt9terminatev", "___dynamic_cast"}


def check_frames(sl):
    faults, without = [], []
    names = {v: n for n, v in sl.defined().items()}
    calling = framed = 0
    text = sl.section("__TEXT", "__text")
    for start, end in function_ranges(sl):
        addr = sl.base + start
        if not text or not text["addr"] <= addr < text["addr"] + text["size"]:
            continue
        end = min(sl.base + end, text["addr"] + text["size"])
        code = vm_bytes(sl, addr, end - addr)
        words = struct.unpack_from(f"<{len(code) // 4}I", code)
        calls = any((w & 0xFC000000) == 0x94000000 or (w & 0xFFFFFC1F) == 0xD63F0000 for w in words)
        # add x29, sp, #imm (mov x29, sp is its #0 form)
        frame = any((w & 0xFF8003FF) == 0x910003FD for w in words)
        framed += frame
        if calls:
            calling += 1
            if not frame and names.get(addr) not in FRAMELESS_RUNTIME:
                without.append(addr)
    if without:
        shown = ", ".join(names.get(a, hex(a)) for a in without[:5])
        faults.append(f"{len(without)} of {calling} calling functions set up no frame record (x29): {shown}")
    return faults, [f"{framed} functions set up x29, {calling} call others"]


def code_directory(sl):
    """Offset of the signature's CodeDirectory in the slice, or None."""
    dataoff = sl.code_signature[0]
    magic, _, count = struct.unpack_from(">III", sl.data, dataoff)
    if magic != 0xFADE0CC0:
        raise Fault(f"no signature blob at {dataoff:#x}")
    for i in range(count):
        slot, off = struct.unpack_from(">II", sl.data, dataoff + 12 + 8 * i)
        if slot == 0:
            return dataoff + off
    return None


def check_signature(sl):
    if not sl.code_signature:
        return (["no LC_CODE_SIGNATURE"] if sl.arch == "arm64" else []), ["unsigned"]
    dataoff = sl.code_signature[0]
    d = sl.data
    cd_at = code_directory(sl)
    if cd_at is None:
        return ["the signature has no CodeDirectory"], []
    (magic, _, version, flags, hash_off, ident_off, n_special, n_code, code_limit, hash_size,
     hash_type, _, page_log) = struct.unpack_from(">IIIIIIIIIBBBB", d, cd_at)
    if magic != 0xFADE0C02:
        return ["the CodeDirectory's magic is wrong"], []
    faults = []
    if code_limit != dataoff:
        faults.append(f"codeLimit {code_limit:#x} is not the signature's offset {dataoff:#x}")
    algo = {1: "sha1", 2: "sha256"}.get(hash_type)
    if not algo:
        return faults + [f"hash type {hash_type} not understood"], []
    page = 1 << page_log
    if n_code != (code_limit + page - 1) // page:
        faults.append(f"{n_code} page hashes for {code_limit} bytes in pages of {page}")
    bad = []
    for i in range(n_code):
        want = d[cd_at + hash_off + i * hash_size:cd_at + hash_off + (i + 1) * hash_size]
        got = hashlib.new(algo, d[i * page:min((i + 1) * page, code_limit)]).digest()[:hash_size]
        if got != want:
            bad.append(i)
    if bad:
        faults.append(f"{len(bad)} of {n_code} page hashes do not match (first page {bad[0]})")
    ident = cstring(d, cd_at + ident_off)[0]
    return faults, [f"{n_code} pages verified ({algo}), identifier {ident!r}, flags {flags:#x}"]


# ---- imports ----

def tbd_exports(path, arch):
    """Symbols libSystem exports for arch: its own and those of the libraries it re-exports."""
    docs, doc = [], None
    key = None
    buf = ""
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("--- "):
                doc = dict(install="", reexported=[], lists=[])
                docs.append(doc)
                continue
            if doc is None:
                continue
            if buf:
                buf += " " + line.strip()
            else:
                m = re.match(r"^(\s*)(- )?([a-z-]+):\s*(.*)$", line.rstrip("\n"))
                if not m:
                    continue
                indent, dash, k, rest = m.groups()
                if not indent and not dash:
                    key = k
                    if k == "install-name":
                        doc["install"] = rest.strip("'\"")
                    continue
                if dash:
                    doc["lists"].append(dict(section=key, targets=[], fields={}))
                field = k
                buf = rest
            if buf.count("[") > buf.count("]"):
                continue
            values = [v.strip().strip("'\"") for v in buf.strip().strip("[]").split(",") if v.strip()]
            buf = ""
            item = doc["lists"][-1] if doc["lists"] else None
            if item is None:
                continue
            if field == "targets":
                item["targets"] = values
            else:
                item["fields"][field] = values
    target = f"{arch}-macos"
    top = docs[0]
    libs = {top["install"]}
    for item in top["lists"]:
        if item["section"] == "reexported-libraries" and target in item["targets"]:
            libs.update(item["fields"].get("libraries", []))
    symbols = set()
    for doc in docs:
        if doc["install"] not in libs:
            continue
        for item in doc["lists"]:
            if item["section"] in ("exports", "reexports") and target in item["targets"]:
                for field in ("symbols", "weak-symbols", "thread-local-symbols"):
                    symbols.update(item["fields"].get(field, []))
                for c in item["fields"].get("objc-classes", []):
                    symbols.update({f"_OBJC_CLASS_$_{c}", f"_OBJC_METACLASS_$_{c}"})
    return symbols


def bind_records(sl, data, lazy):
    """(library ordinal or None, symbol) for every bind of an opcode stream."""
    out, pos = [], 0
    ordinal, name = None, None
    while pos < len(data):
        b = data[pos]; pos += 1
        op, imm = b & 0xF0, b & 0x0F
        if op == 0x00:
            if not lazy:
                break
        elif op == 0x10:
            ordinal = imm
        elif op == 0x20:
            ordinal, pos = uleb(data, pos)
        elif op == 0x30:
            ordinal = imm - 16 if imm else 0
        elif op == 0x40:
            name, pos = cstring(data, pos)
        elif op == 0x50:
            pass
        elif op == 0x60:
            _, pos = sleb(data, pos)
        elif op in (0x70, 0x80):
            _, pos = uleb(data, pos)
        elif op in (0x90, 0xB0):
            out.append((ordinal, name))
        elif op == 0xA0:
            _, pos = uleb(data, pos)
            out.append((ordinal, name))
        elif op == 0xC0:
            _, pos = uleb(data, pos)
            _, pos = uleb(data, pos)
            out.append((ordinal, name))
        else:
            raise Fault(f"bind opcode {b:#x} not understood")
    return out


def check_imports(sl, tbd):
    exported = tbd_exports(tbd, sl.arch)
    faults, binds, weak = [], [], []
    if sl.chained:
        faults.append("chained fixups are not read by this check")
    if sl.dyld_info:
        _, _, bind_off, bind_size, weak_off, weak_size, lazy_off, lazy_size, _, _ = sl.dyld_info
        binds = bind_records(sl, sl.data[bind_off:bind_off + bind_size], False) + \
            bind_records(sl, sl.data[lazy_off:lazy_off + lazy_size], True)
        weak = bind_records(sl, sl.data[weak_off:weak_off + weak_size], False)
    undefined = [(s["desc"] >> 8, s["name"]) for s in sl.symbols if s["type"] == 0 and s["ext"]]
    for ordinal, name in binds + undefined:
        lib = sl.dylibs[ordinal - 1] if ordinal and 0 < ordinal <= len(sl.dylibs) else None
        if lib != LIBSYSTEM:
            faults.append(f"{name} is bound to {lib or f'library ordinal {ordinal}'}, not libSystem")
    defined = sl.defined()
    names = sorted({n for _, n in binds + undefined} | {n for _, n in weak if n not in defined})
    missing = [n for n in names if n not in exported]
    if missing:
        faults.append(f"{len(missing)} imports not exported by libSystem for {sl.arch}: "
                      + ", ".join(missing[:8]))
    return faults, [f"{len(names)} imports, all from libSystem" if not faults else ""]


def check_layout(sl, universal, offset):
    faults = []
    if universal and sl.arch == "arm64" and offset % 16384:
        faults.append(f"the arm64 slice starts at {offset:#x}, not a multiple of 16384")
    for seg in sl.segments:
        for what in ("initprot", "maxprot"):
            if seg[what] & VM_WRITE and seg[what] & VM_EXECUTE:
                faults.append(f"segment {seg['name']} is writable and executable ({what} {seg[what]:#x})")
    return faults, [f"at {offset:#x}"]


# AVX and AVX-512 (VEX/EVEX) mnemonics start with v; FMA too. SSE4.1/4.2, BMI1/2, LZCNT, POPCNT.
# tzcnt is allowed: its encoding is rep bsf, which a CPU without BMI1 runs as bsf, and compilers
# emit it for baseline x86-64 only where the operand is not zero (where the two agree).
BANNED = set("""
andn bextr blsi blsmsk blsr bzhi lzcnt mulx pdep pext rorx sarx shlx shrx popcnt
blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa mpsadbw packusdw
pblendvb pblendw pcmpeqq pextrb pextrd pextrq phminposuw pinsrb pinsrd pinsrq pmaxsb pmaxsd
pmaxud pmaxuw pminsb pminsd pminud pminuw pmovsxbd pmovsxbq pmovsxbw pmovsxdq pmovsxwd pmovsxwq
pmovzxbd pmovzxbq pmovzxbw pmovzxdq pmovzxwd pmovzxwq pmuldq pmulld ptest roundpd roundps roundsd
roundss pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq crc32 crc32b crc32w crc32l crc32q
""".split())
VECTOR_REGS = re.compile(r"%(ymm|zmm)\d+|%k[0-7]\b")


def check_isa(sl, objdump, path):
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", f"--arch={sl.arch}", path],
                         capture_output=True, text=True, check=True).stdout
    found, count = {}, 0
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) < 2 or not parts[0].rstrip().endswith(":"):
            continue
        count += 1
        mnemonic = parts[1].strip().split(" ")[-1]
        operands = parts[2] if len(parts) > 2 else ""
        base = re.sub(r"[bwlq]$", "", mnemonic) if mnemonic not in BANNED else mnemonic
        if (mnemonic.startswith("v") and mnemonic not in ("verr", "verw")) or mnemonic in BANNED \
                or base in BANNED or VECTOR_REGS.search(operands):
            found[mnemonic] = found.get(mnemonic, 0) + 1
    if count == 0:
        return ["llvm-objdump disassembled nothing"], []
    if found:
        listed = ", ".join(f"{m} x{n}" for m, n in sorted(found.items())[:10])
        return [f"instructions beyond baseline x86-64: {listed}"], []
    return [], [f"{count} instructions, baseline x86-64"]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("file")
    ap.add_argument("--checks", default=",".join(ALL_CHECKS))
    ap.add_argument("--tbd")
    ap.add_argument("--objdump", default="llvm-objdump")
    ap.add_argument("--lsda", action="append", default=[])
    args = ap.parse_args()
    checks = args.checks.split(",")
    unknown = set(checks) - set(ALL_CHECKS)
    if unknown:
        ap.error(f"unknown checks {sorted(unknown)}")
    if "imports" in checks and not args.tbd:
        ap.error("imports needs --tbd")
    with open(args.file, "rb") as f:
        data = f.read()
    failed = False
    try:
        universal, parts = slices(data)
    except Fault as e:
        sys.exit(f"{args.file}: {e}")
    for arch, offset, blob in parts:
        notes, faults = [], []
        try:
            sl = Slice(arch, blob)
            for check in checks:
                if check == "frames" and arch != "arm64" or check == "isa" and arch != "x86_64":
                    continue
                if check == "unwind":
                    got = check_unwind(sl, args.lsda)
                elif check == "frames":
                    got = check_frames(sl)
                elif check == "signature":
                    got = check_signature(sl)
                elif check == "imports":
                    got = check_imports(sl, args.tbd)
                elif check == "layout":
                    got = check_layout(sl, universal, offset)
                else:
                    got = check_isa(sl, args.objdump, args.file)
                faults += [f"{check}: {x}" for x in got[0]]
                notes += [f"{check}: {x}" for x in got[1] if x]
        except (Fault, struct.error, ValueError, IndexError) as e:
            faults.append(f"cannot be read: {e}")
        for fault in faults:
            print(f"{arch}: {fault}", file=sys.stderr)
        failed |= bool(faults)
        print(f"{arch}: " + "; ".join(notes))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
