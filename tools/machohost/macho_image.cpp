/*
 * Loads one Mach-O bundle into this process and makes it callable, without the system's loader.
 * load picks the slice for a CPU, copies its segments into one anonymous mapping, runs the rebase
 * and bind tables over that memory and then sets the segments' protections; a failing step ends
 * the load with a message. The mapping comes first because the fixups find their targets through
 * segments_ and slide_, and the protections come last because the fixups write into the segments.
 * After a successful load, runInitialisers starts the image's own code, and findExport and exports
 * look up addresses in a copy of the exports trie. The destructor undoes the mapping.
 */
#include "machohost/macho_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// Part of the C++ ABI's runtime interface, provided by glibc; it runs the handlers that
// __cxa_atexit registered for the given DSO handle.
extern "C" void __cxa_finalize(void* dso);

namespace machohost {

namespace {

// The two universal magics are compared in big-endian order and the 64-bit image magic in
// little-endian order, as each kind of header is stored.
constexpr std::uint32_t kFatMagic = 0xCAFEBABE, kFatMagic64 = 0xCAFEBABF, kMagic64 = 0xFEEDFACF;
// The two dyld info commands differ in the top bit, which tells a loader that it must understand
// the command; their layout is the same, so both are handled alike.
constexpr std::uint32_t kLcSegment64 = 0x19, kLcDyldInfo = 0x22, kLcDyldInfoOnly = 0x80000022;
constexpr std::uint32_t kLcDyldChainedFixups = 0x80000034, kLcDyldExportsTrie = 0x80000033;
// The section type is the low byte of the section's flags; the remaining bits are attributes and
// must be masked off before comparing.
constexpr std::uint32_t kSectionTypeMask = 0xFF, kModInitFuncPointers = 0x9, kInitFuncOffsets = 0x16;
constexpr std::uint32_t kThreadLocalVariables = 0x13;
constexpr std::uint32_t kBindWeakImport = 0x1;
// Bounds a corrupt exports trie: deeper than any symbol name we export.
constexpr int kMaxTrieDepth = 128;

// The first byte is widened before its shift, since a byte of 0x80 or more moved up by 24 would
// not fit a signed int.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t(be32(p)) << 32 | be32(p + 4); }
// Copies rather than casts, because fields in the file need not be aligned for T. There is no byte
// swap, so the host must be little-endian like the images it loads.
template <typename T>
T le(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Reads a ULEB128/SLEB128 at `p`, which it moves on; false when the number runs past `end`.
bool uleb(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7) {
        const std::uint8_t b = *p++;
        v |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}
bool sleb(const std::uint8_t*& p, const std::uint8_t* end, std::int64_t& v) {
    std::uint64_t r = 0;
    int shift = 0;
    std::uint8_t b = 0x80;
    while (p < end && (b & 0x80) && shift < 64) {
        b = *p++;
        r |= std::uint64_t(b & 0x7F) << shift;
        shift += 7;
    }
    if (b & 0x80) return false;
    // Bit 6 of the last byte is the sign, copied into all the bits above those read. The single
    // byte 0x78 leaves shift at 7 and becomes 0x78 | (~0 << 7), which is -8. At 64 bits or more
    // there is nothing left to fill, and the shift itself would be undefined.
    if (shift < 64 && (b & 0x40)) r |= ~std::uint64_t(0) << shift;
    v = std::int64_t(r);
    return true;
}

// Segment and section names sit in 16-byte fields that have no terminator when full, as with
// "__gcc_except_tab", so the length must be bounded.
std::string fixedName(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

std::string hex(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Gives back false so that a caller can report and leave in one statement; a null `error` drops
// the message.
bool fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// The slice of `cpu` in a universal file, or the thin file itself; false with a message.
bool pickSlice(const std::vector<std::uint8_t>& file, std::uint32_t cpu, const std::uint8_t*& slice,
               std::uint64_t& sliceSize, std::string* error) {
    // A universal file names its slices in big-endian records; a thin one is its own slice.
    const std::uint32_t magic = be32(file.data());
    // The caller must pass `slice` as null, since that is how a missing CPU type is noticed after
    // the loop. The file must hold at least the 8 bytes of the universal header, which load's
    // length check ensures.
    if (magic == kFatMagic || magic == kFatMagic64) {
        const bool wide = magic == kFatMagic64;
        const std::uint32_t count = be32(file.data() + 4);
        const std::size_t recordSize = wide ? 32 : 20;
        std::string found;
        // The count comes from the file and is not trusted: the bounds test on each record stops
        // an oversized one. The loop has no early exit, so a later record for the same CPU
        // replaces an earlier one.
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = 8 + std::size_t(i) * recordSize;
            if (at + recordSize > file.size()) return fail(error, "universal header runs past the file");
            const std::uint8_t* r = file.data() + at;
            const std::uint64_t offset = wide ? be64(r + 8) : be32(r + 8);
            const std::uint64_t size = wide ? be64(r + 16) : be32(r + 12);
            found += " " + hex(be32(r));
            if (be32(r) != cpu) continue;
            // Written as a subtraction because offset + size could wrap round in 64 bits and pass.
            // With a file of 120 bytes, offset 100 and size 50, the test is 50 > 20 and the slice
            // is refused.
            if (offset > file.size() || size > file.size() - offset)
                return fail(error, "slice runs past the file");
            slice = file.data() + offset;
            sliceSize = size;
        }
        if (!slice) return fail(error, "no slice for CPU type " + hex(cpu) + " (the file has" + found + ")");
    } else if (le<std::uint32_t>(file.data()) == kMagic64) {
        if (le<std::uint32_t>(file.data() + 4) != cpu)
            return fail(error, "thin Mach-O file for CPU type " + hex(le<std::uint32_t>(file.data() + 4)));
        slice = file.data();
        sliceSize = file.size();
    } else {
        return fail(error, "not a Mach-O file (magic " + hex(magic) + ")");
    }
    // Applies to both branches: a slice taken from a universal file has not had its own magic
    // looked at yet, and the code that follows reads the 32-byte header without further checks.
    if (sliceSize < 32 || le<std::uint32_t>(slice) != kMagic64)
        return fail(error, "the slice is no 64-bit Mach-O image");
    return true;
}

}  // namespace

// A load that failed after mapping is cleaned up here too. In that case runInitialisers has
// normally not run, so the image has had no chance to register destructors and the finalising call
// is skipped.
MachOImage::~MachOImage() {
    if (!base_) return;
    // The image's static destructors, registered with __cxa_atexit under its header's address,
    // run now rather than at exit, after the image is gone.
    if (initialised_) __cxa_finalize(base_);
    munmap(base_, size_);
}

// Call it once per object: segments_ and sections_ are appended to, and base_ is replaced. The
// file's bytes live in a local vector, so whatever is needed after the return has to be copied out
// of the slice, as the segments and the exports trie are.
bool MachOImage::load(const std::string& path, std::uint32_t cpu, const ImportResolver& resolve,
                      std::string* error) {
    path_ = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "cannot open " + path);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    if (file.size() < 32) return fail(error, "too short for a Mach-O file");
    const std::uint8_t* slice = nullptr;
    std::uint64_t sliceSize = 0;
    if (!pickSlice(file, cpu, slice, sliceSize, error) || !mapSlice(slice, std::size_t(sliceSize), error) ||
        !applyFixups(slice, sliceSize, resolve, error))
        return false;
    for (const Section& s : sections_)
        if ((s.flags & kSectionTypeMask) == kThreadLocalVariables)
            return fail(error, "the image has thread-local variables (" + s.name +
                                   "), which this loader does not set up");
    return protectSegments(error);
}

// Needs mapSlice to have run, for segments_ and for its walk over the same load commands: that
// walk is why `kind` and `size` can be read here before the check at the foot of the loop. Names
// that cannot be resolved are gathered over all the tables, so one failed run lists every missing
// shim.
bool MachOImage::applyFixups(const std::uint8_t* slice, std::uint64_t sliceSize,
                             const ImportResolver& resolve, std::string* error) {
    const std::uint32_t ncmds = le<std::uint32_t>(slice + 16);
    const std::uint8_t* cmd = slice + 32;
    const std::uint8_t* end = slice + sliceSize;
    std::vector<std::string> unknown;
    bool haveInfo = false;
    for (std::uint32_t i = 0; i < ncmds; ++i) {
        const std::uint32_t kind = le<std::uint32_t>(cmd), size = le<std::uint32_t>(cmd + 4);
        if (kind == kLcDyldChainedFixups)
            return fail(
                error,
                "the image uses chained fixups (LC_DYLD_CHAINED_FIXUPS), which this loader does not apply");
        if (kind == kLcDyldExportsTrie) {
            const std::uint32_t off = le<std::uint32_t>(cmd + 8), n = le<std::uint32_t>(cmd + 12);
            if (off > sliceSize || n > sliceSize - off)
                return fail(error, "exports trie runs past the slice");
            exportTrie_.assign(slice + off, slice + off + n);
        }
        if (kind == kLcDyldInfo || kind == kLcDyldInfoOnly) {
            haveInfo = true;
            // Five pairs of offset and size, in the order rebase, bind, weak bind, lazy bind and
            // exports; the offsets count from the start of the slice.
            std::uint32_t f[10];
            std::memcpy(f, cmd + 8, sizeof f);
            for (int k = 0; k < 10; k += 2)
                if (f[k] > sliceSize || f[k + 1] > sliceSize - f[k])
                    return fail(error, "a dyld info table runs past the slice");
            auto at = [&](int k) { return slice + f[k]; };
            // Rebasing must come before the binds. The weak table is skipped over on the
            // understanding that its slots already hold a rebased pointer to the image's own
            // definition.
            if (!rebase(at(0), at(0) + f[1], error)) return false;
            if (!bind(at(2), at(2) + f[3], false, false, resolve, unknown, error)) return false;
            if (!bind(at(4), at(4) + f[5], false, true, resolve, unknown, error)) return false;
            // The lazy table is bound now, like the others, so no call has to go through a lazy
            // binder at run time.
            if (!bind(at(6), at(6) + f[7], true, false, resolve, unknown, error)) return false;
            exportTrie_.assign(at(8), at(8) + f[9]);
        }
        cmd += size;
        if (size < 8 || cmd > end) return fail(error, "load commands run past the slice");
    }
    // An exports trie command on its own does not count: without a dyld info command nothing has
    // been rebased or bound, and the image could not run.
    if (!haveInfo) return fail(error, "the image has no LC_DYLD_INFO fixups");
    if (unknown.empty()) return true;
    std::string names;
    for (const std::string& n : unknown) names += " " + n;
    return fail(error, "unknown imports, bind them in the shim table first:" + names);
}

// The segments get their own protections once the fixups are written.
bool MachOImage::protectSegments(std::string* error) {
    // The placeholders for __PAGEZERO and empty segments have size 0 and are passed over. Pages
    // between segments that belong to none keep the read and write access of the original mapping.
    for (const Segment& s : segments_) {
        int prot = 0;
        if (s.protection & 1) prot |= PROT_READ;
        if (s.protection & 2) prot |= PROT_WRITE;
        if (s.protection & 4) prot |= PROT_EXEC;
        if (s.size && mprotect(reinterpret_cast<void*>(s.address), s.size, prot) != 0)
            return fail(error, "mprotect of " + s.name + " failed");
    }
    // The code arrived through ordinary data writes, and on arm64 the instruction cache does not
    // follow those by itself; without this the CPU could run stale bytes.
    __builtin___clear_cache(reinterpret_cast<char*>(base_), reinterpret_cast<char*>(base_ + size_));
    return true;
}

// Works in two passes over the load commands. The first checks each command's size and finds the
// lowest and highest address used; the second copies the segments and records them with their
// sections. One mapping spans the whole range, because code in one segment reaches data in another
// by a fixed distance.
bool MachOImage::mapSlice(const std::uint8_t* data, std::size_t size, std::string* error) {
    const std::uint32_t ncmds = le<std::uint32_t>(data + 16);
    std::uint64_t low = ~std::uint64_t(0), high = 0;
    const std::uint8_t* cmd = data + 32;
    for (std::uint32_t i = 0; i < ncmds; ++i) {
        if (cmd + 8 > data + size) return fail(error, "load commands run past the slice");
        const std::uint32_t kind = le<std::uint32_t>(cmd), cmdSize = le<std::uint32_t>(cmd + 4);
        if (cmdSize < 8 || cmd + cmdSize > data + size)
            return fail(error, "a load command runs past the slice");
        if (kind == kLcSegment64) {
            const std::uint64_t vmaddr = le<std::uint64_t>(cmd + 24), vmsize = le<std::uint64_t>(cmd + 32);
            // __PAGEZERO reserves addresses without content, and counting it would stretch the
            // mapping by its whole size.
            if (fixedName(reinterpret_cast<const char*>(cmd + 8), 16) != "__PAGEZERO" && vmsize) {
                low = std::min(low, vmaddr);
                high = std::max(high, vmaddr + vmsize);
            }
        }
        cmd += cmdSize;
    }
    if (high <= low) return fail(error, "the image has no segments");
    const std::uint64_t page = std::uint64_t(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, a span of 0x5001 becomes 0x6000.
    size_ = (high - low + page - 1) / page * page;
    void* mem = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return fail(error, "cannot reserve " + std::to_string(size_) + " bytes");
    base_ = static_cast<std::uint8_t*>(mem);
    // The amount to add to any address written in the file. With low at 0x1000 and the mapping at
    // 0x7F0000 the slide is 0x7EF000, so the file's 0x1800 is found at 0x7F0800.
    slide_ = reinterpret_cast<std::uint64_t>(base_) - low;

    cmd = data + 32;
    for (std::uint32_t i = 0; i < ncmds; ++i) {
        const std::uint32_t kind = le<std::uint32_t>(cmd), cmdSize = le<std::uint32_t>(cmd + 4);
        if (kind == kLcSegment64) {
            const std::string name = fixedName(reinterpret_cast<const char*>(cmd + 8), 16);
            const std::uint64_t vmaddr = le<std::uint64_t>(cmd + 24), vmsize = le<std::uint64_t>(cmd + 32);
            const std::uint64_t fileoff = le<std::uint64_t>(cmd + 40), filesize = le<std::uint64_t>(cmd + 48);
            const std::uint32_t initprot = le<std::uint32_t>(cmd + 60), nsects = le<std::uint32_t>(cmd + 64);
            if (name == "__PAGEZERO" || !vmsize) {
                segments_.push_back({name, 0, 0, 0});  // keeps the fixups' segment numbers
                cmd += cmdSize;
                continue;
            }
            if (fileoff > size || filesize > size - fileoff || filesize > vmsize)
                return fail(error, "segment " + name + " runs past the slice");
            // When vmsize is larger than filesize, the rest stays zero, as zero-filled data
            // requires, because the anonymous mapping starts out zeroed.
            std::memcpy(base_ + (vmaddr - low), data + fileoff, filesize);
            // The last segment's protection covers the page-rounded tail.
            const std::uint64_t mappedSize = vmaddr + vmsize == high ? size_ - (vmaddr - low) : vmsize;
            segments_.push_back({name, vmaddr + slide_, mappedSize, initprot});
            // A segment command is 72 bytes followed by 80 for each section, so two sections need
            // 232. The count is widened first, so a huge one cannot wrap round and pass.
            if (72 + std::uint64_t(nsects) * 80 > cmdSize)
                return fail(error, "segment " + name + " lists too many sections");
            for (std::uint32_t s = 0; s < nsects; ++s) {
                const std::uint8_t* sec = cmd + 72 + s * 80;
                Section out;
                out.name = fixedName(reinterpret_cast<const char*>(sec), 16);
                out.segment = fixedName(reinterpret_cast<const char*>(sec + 16), 16);
                out.address = le<std::uint64_t>(sec + 32) + slide_;
                out.size = le<std::uint64_t>(sec + 40);
                out.flags = le<std::uint32_t>(sec + 64);
                if (!contains(out.address) || out.size > base() + size_ - out.address)
                    return fail(error, "section " + out.name + " lies outside its image");
                sections_.push_back(out);
            }
        }
        cmd += cmdSize;
    }
    return true;
}

// Runs the rebase table as a small program: the high half of each byte is the operation, the low
// half a small operand, and longer operands follow as ULEB128. A table that ends without the done
// opcode is accepted.
bool MachOImage::rebase(const std::uint8_t* op, const std::uint8_t* end, std::string* error) {
    std::uint64_t address = 0;
    bool haveSegment = false;
    // Adds the slide to the pointer stored at the cursor and moves on 8 bytes. With a slide of
    // 0x7EF000, a stored 0x1800 becomes 0x7F0800. It refuses to write before a segment has been
    // chosen or outside the mapping.
    auto apply = [&]() {
        if (!haveSegment || address < base() || address + 8 > base() + size_) return false;
        std::uint64_t v;
        std::memcpy(&v, reinterpret_cast<void*>(address), 8);
        v += slide_;
        std::memcpy(reinterpret_cast<void*>(address), &v, 8);
        address += 8;
        ++rebases_;
        return true;
    };
    while (op < end) {
        const std::uint8_t byte = *op++;
        const std::uint8_t imm = byte & 0x0F;
        std::uint64_t a = 0, b = 0;
        switch (byte & 0xF0) {
        case 0x00: return true;  // done
        case 0x10:               // type: only pointers are written by our linkers
            if (imm != 1)
                return fail(error,
                            "rebase of type " + std::to_string(imm) + " (text relocations) is not supported");
            break;
        case 0x20:  // segment and offset
            // The operand counts segments in load command order, which is why mapSlice records
            // even those it does not map. The offset is not checked here; the bounds test comes
            // when something is written.
            if (imm >= segments_.size() || !uleb(op, end, a)) return fail(error, "bad rebase segment");
            address = segments_[imm].address + a;
            haveSegment = true;
            break;
        case 0x30:
            if (!uleb(op, end, a)) return fail(error, "bad rebase opcode");
            address += a;
            break;
        // The operand counts pointers, not bytes: opcode 0x43 moves the cursor 24 bytes.
        case 0x40: address += std::uint64_t(imm) * 8; break;
        case 0x50:
            for (int i = 0; i < imm; ++i)
                if (!apply()) return fail(error, "rebase outside the image");
            break;
        case 0x60:
            if (!uleb(op, end, a)) return fail(error, "bad rebase opcode");
            for (std::uint64_t i = 0; i < a; ++i)
                if (!apply()) return fail(error, "rebase outside the image");
            break;
        case 0x70:
            if (!uleb(op, end, a) || !apply()) return fail(error, "bad rebase");
            // The skip is on top of the 8 bytes that apply has already moved.
            address += a;
            break;
        case 0x80:
            if (!uleb(op, end, a) || !uleb(op, end, b)) return fail(error, "bad rebase opcode");
            // `a` is the count and `b` the gap after each pointer: a count of 3 with a gap of 8
            // rebases at offsets 0, 16 and 32 from the cursor.
            for (std::uint64_t i = 0; i < a; ++i) {
                if (!apply()) return fail(error, "rebase outside the image");
                address += b;
            }
            break;
        default: return fail(error, "unknown rebase opcode " + hex(byte));
        }
    }
    return true;
}

// BIND_OPCODE_DO_BIND*: the cursor's symbol written at its address, which moves on one pointer.
// False when the address lies outside the image or the bind is of a kind we do not write.
bool MachOImage::bindAt(BindCursor& at, bool weakTable, const ImportResolver& resolve,
                        std::vector<std::string>& unknown) {
    // Also tested for the weak table, although nothing is written there, so a malformed table is
    // still reported.
    if (!at.haveSegment || at.address < base() || at.address + 8 > base() + size_) return false;
    if (weakTable) {
        // Weak definitions coalesce across images; with this one image loaded, its own
        // definition (already rebased in place) is the one that wins.
        at.address += 8;
        return true;
    }
    if (at.type != 1) return false;
    // Keeps each name once, in order of first use; one symbol is often bound at many addresses.
    if (std::find(imports_.begin(), imports_.end(), at.symbol) == imports_.end())
        imports_.push_back(at.symbol);
    const std::uint64_t target = resolve(at.symbol, at.symbolFlags & kBindWeakImport);
    // An unresolved symbol leaves its slot as it was and does not stop the walk; applyFixups fails
    // at the end if there were any. A weak import gets no exception: if the resolver answers 0 for
    // it, the load fails as well.
    if (!target) {
        if (std::find(unknown.begin(), unknown.end(), at.symbol) == unknown.end())
            unknown.push_back(at.symbol);
    } else {
        // The addend is signed, and the unsigned sum wraps to the right result: target 0x1000 with
        // addend -8 gives 0xFF8.
        const std::uint64_t v = target + std::uint64_t(at.addend);
        std::memcpy(reinterpret_cast<void*>(at.address), &v, 8);
    }
    at.address += 8;
    ++binds_;
    return true;
}

// Runs one bind table with the same byte layout as the rebase table. Symbol, addend, type and
// address stay in the cursor from one opcode to the next, so a table states just what changes
// between binds. False means a malformed or unsupported table; an unresolved name goes to
// `unknown` instead.
bool MachOImage::bind(const std::uint8_t* op, const std::uint8_t* end, bool lazy, bool weakTable,
                      const ImportResolver& resolve, std::vector<std::string>& unknown, std::string* error) {
    BindCursor at;
    auto apply = [&] { return bindAt(at, weakTable, resolve, unknown); };
    while (op < end) {
        const std::uint8_t byte = *op++;
        const std::uint8_t imm = byte & 0x0F;
        std::uint64_t a = 0, b = 0;
        switch (byte & 0xF0) {
        case 0x00:
            if (!lazy) return true;  // a lazy table ends each entry with this, not the table
            break;
        case 0x10: break;  // library ordinal: everything binds by name here
        case 0x20:
            // The library number is not used, but its bytes must be consumed or they would be read
            // as opcodes.
            if (!uleb(op, end, a)) return fail(error, "bad bind opcode");
            break;
        case 0x30: break;
        case 0x40: {
            const std::uint8_t* s = op;
            while (op < end && *op) ++op;
            if (op >= end) return fail(error, "bind symbol name runs past its table");
            // The name is stored inline and ends in a zero byte, where `op` now stands; the step
            // after this moves past it.
            at.symbol.assign(reinterpret_cast<const char*>(s), std::size_t(op - s));
            ++op;
            at.symbolFlags = imm;
            break;
        }
        case 0x50: at.type = imm; break;
        case 0x60:
            if (!sleb(op, end, at.addend)) return fail(error, "bad bind addend");
            break;
        case 0x70:
            if (imm >= segments_.size() || !uleb(op, end, a)) return fail(error, "bad bind segment");
            at.address = segments_[imm].address + a;
            at.haveSegment = true;
            break;
        case 0x80:
            if (!uleb(op, end, a)) return fail(error, "bad bind opcode");
            at.address += a;
            break;
        case 0x90:
            if (!apply())
                return fail(error, "bind of " + at.symbol + " outside the image or of an unknown kind");
            break;
        case 0xA0:
            // The skip is read before binding because it belongs to this opcode, and is added
            // after the 8 bytes that bindAt moves.
            if (!uleb(op, end, a) || !apply()) return fail(error, "bad bind of " + at.symbol);
            at.address += a;
            break;
        case 0xB0:
            if (!apply()) return fail(error, "bad bind of " + at.symbol);
            // With an operand of 2 the cursor moves 24 bytes in all: 8 from the bind and 16 from
            // here.
            at.address += std::uint64_t(imm) * 8;
            break;
        case 0xC0:
            if (!uleb(op, end, a) || !uleb(op, end, b)) return fail(error, "bad bind opcode");
            // As in rebase, `b` is the gap after each slot: a count of 2 with a gap of 8 writes at
            // offsets 0 and 16.
            for (std::uint64_t i = 0; i < a; ++i, at.address += b)
                if (!apply()) return fail(error, "bad bind of " + at.symbol);
            break;
        case 0xD0: return fail(error, "threaded binds are not supported");
        default: return fail(error, "unknown bind opcode " + hex(byte));
        }
    }
    return true;
}

// Call it after load has succeeded: the functions need their imports bound and their pages
// executable. Sections run in load command order and the entries of each from first to last,
// without arguments.
void MachOImage::runInitialisers() {
    // Set before the first call, so that destructors registered by early initialisers are still
    // run if a later one throws.
    initialised_ = true;
    for (const Section& s : sections_) {
        const std::uint32_t type = s.flags & kSectionTypeMask;
        if (type == kModInitFuncPointers) {
            // These entries are full pointers, which the rebase has already moved to their loaded
            // addresses. A remainder shorter than one entry is ignored.
            for (std::uint64_t at = s.address; at + 8 <= s.address + s.size; at += 8)
                (*reinterpret_cast<void (**)()>(at))();
        } else if (type == kInitFuncOffsets) {
            // These entries are 32-bit offsets from the start of the image and need no rebase:
            // 0x3F40 means base() + 0x3F40.
            for (std::uint64_t at = s.address; at + 4 <= s.address + s.size; at += 4)
                reinterpret_cast<void (*)()>(base() + *reinterpret_cast<const std::uint32_t*>(at))();
        }
    }
}

// The first match wins, and null means there is none. The pointer refers into sections_, so it
// must not outlive the image. Names were cut to 16 characters on loading, so a longer argument
// finds nothing.
const Section* MachOImage::section(const char* segment, const char* name) const {
    for (const Section& s : sections_)
        if (s.segment == segment && s.name == name) return &s;
    return nullptr;
}

// Follows the trie from the root, using up part of the name at each edge: "_foo" may be reached
// through "_" and then "foo". Returns 0 when the name is absent, is a re-export or has a resolver,
// and when the trie is malformed on the way.
std::uint64_t MachOImage::findExport(const std::string& name) const {
    const std::uint8_t* trie = exportTrie_.data();
    const std::uint8_t* end = trie + exportTrie_.size();
    const std::uint8_t* node = trie;
    std::size_t matched = 0;
    for (int depth = 0; node < end && depth < kMaxTrieDepth; ++depth) {
        const std::uint8_t* p = node;
        std::uint64_t terminalSize = 0;
        if (!uleb(p, end, terminalSize) || terminalSize > std::uint64_t(end - p)) return 0;
        if (matched == name.size()) {
            // The whole name is used up, but this node may be a mere branching point: with "_open"
            // and "_openat" exported, "_op" could lead to a node that exports nothing.
            if (!terminalSize) return 0;
            std::uint64_t flags = 0, offset = 0;
            if (!uleb(p, end, flags) || (flags & 0x18) || !uleb(p, end, offset))
                return 0;  // no re-exports or resolvers
            return base() + offset;
        }
        // A node can both export a name and have children, so its export record is stepped over to
        // reach the edges.
        p += terminalSize;
        if (p >= end) return 0;
        const std::uint8_t children = *p++;
        const std::uint8_t* next = nullptr;
        for (std::uint8_t c = 0; c < children && !next; ++c) {
            const std::uint8_t* edge = p;
            while (p < end && *p) ++p;
            if (p >= end) return 0;
            const std::size_t len = std::size_t(p - edge);
            ++p;
            std::uint64_t child = 0;
            // Child positions count from the start of the trie, not from this node. They may point
            // backwards, so it is the depth limit that ends a walk round a loop.
            if (!uleb(p, end, child) || child >= exportTrie_.size()) return 0;
            // `matched` is below the name's length here, so compare cannot throw; an edge longer
            // than what is left of the name does not match.
            if (name.compare(matched, len, reinterpret_cast<const char*>(edge), len) == 0) {
                matched += len;
                next = trie + child;
            }
        }
        if (!next) return 0;
        node = next;
    }
    return 0;
}

// Lists the exported names with their loaded addresses, in the trie's order and not sorted. A
// malformed node ends its own branch quietly, so the list can be incomplete without an error; an
// empty trie gives an empty list.
std::vector<std::pair<std::string, std::uint64_t>> MachOImage::exports() const {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    const std::uint8_t* trie = exportTrie_.data();
    const std::uint8_t* end = trie + exportTrie_.size();
    std::function<void(const std::uint8_t*, const std::string&, int)> walk =
        [&](const std::uint8_t* node, const std::string& prefix, int depth) {
            if (depth > kMaxTrieDepth || node >= end) return;
            const std::uint8_t* p = node;
            std::uint64_t terminalSize = 0;
            if (!uleb(p, end, terminalSize) || terminalSize > std::uint64_t(end - p)) return;
            if (terminalSize) {
                // Reads through a second pointer, so the step to the children depends on the
                // stated record size and not on how much of the record was understood. Re-exports
                // are left out of the list, but the names below them are still visited.
                const std::uint8_t* t = p;
                std::uint64_t flags = 0, offset = 0;
                if (uleb(t, end, flags) && !(flags & 0x18) && uleb(t, end, offset))
                    out.emplace_back(prefix, base() + offset);
            }
            p += terminalSize;
            if (p >= end) return;
            const std::uint8_t children = *p++;
            for (std::uint8_t c = 0; c < children; ++c) {
                const std::uint8_t* edge = p;
                while (p < end && *p) ++p;
                if (p >= end) return;
                const std::string label(reinterpret_cast<const char*>(edge), std::size_t(p - edge));
                ++p;
                std::uint64_t child = 0;
                if (!uleb(p, end, child) || child >= exportTrie_.size()) return;
                // Each call carries the full name so far, so a node's name is the labels on its
                // path joined together.
                walk(trie + child, prefix + label, depth + 1);
            }
        };
    walk(trie, "", 0);
    return out;
}

}  // namespace machohost
