/*
 * Translates an image's compact unwind table into DWARF unwind records built in memory and
 * registers them with the runtime's unwinder. registerImage flattens the two-level table into
 * entries, writes one CIE per personality, then gives an entry an FDE made either from its
 * encoding or from the image's own __eh_frame record. All records go into one byte buffer and
 * refer to each other by distance. The unwinder is given that buffer's address, so it must not
 * move or change until deregister has run. A function that cannot be translated becomes a listed
 * problem and does not fail the image.
 */
#include "machohost/compact_unwind.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

// The unwinder runtime's registration calls. Both are given the same start address, which is how
// the second finds what the first registered.
extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace machohost {

namespace {

// Bits 24 to 27 select the mode, and the same value differs by CPU: 0x03000000 is an indirect
// stack size on x86_64 but a deferral to __eh_frame on arm64. The CPU must therefore be known
// before a mode is compared.
constexpr std::uint32_t kModeMask = 0x0F000000;
constexpr std::uint32_t kIsNotFunctionStart = 0x80000000, kHasLsda = 0x40000000,
                        kPersonalityMask = 0x30000000;

// x86_64 modes and fields.
constexpr std::uint32_t kX86RbpFrame = 0x01000000, kX86StackImmediate = 0x02000000,
                        kX86StackIndirect = 0x03000000, kX86Dwarf = 0x04000000;
// arm64 modes and the register pairs a frame saves.
constexpr std::uint32_t kArmFrameless = 0x02000000, kArmDwarf = 0x03000000, kArmFrame = 0x04000000;

// DWARF register numbers.
constexpr std::uint8_t kX86Rsp = 7, kX86Rbp = 6, kX86Rip = 16;
// DWARF numbers the arm64 vector registers from 64, so d8 is 64 + 8. Being above 63, it needs the
// longer form in savedAt.
constexpr std::uint8_t kArmFp = 29, kArmLr = 30, kArmSp = 31, kArmD8 = 72;
// The compact encoding's x86_64 register numbers 1..6 as DWARF numbers.
constexpr std::uint8_t kX86Registers[7] = {0, 3, 12, 13, 14, 15, 6};  // -, rbx, r12, r13, r14, r15, rbp

// DW_CFA_def_cfa, and DW_CFA_offset, whose low six bits hold the register itself.
constexpr std::uint8_t kCfaDefCfa = 0x0c, kCfaOffset = 0x80;

// Copies the bytes because table fields need not be aligned for T. The value comes out in the
// host's byte order, so the host has to be little-endian, and the caller has to have checked the
// bounds.
template <typename T>
T le(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void putU32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void putU64(std::vector<std::uint8_t>& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void putUleb(std::vector<std::uint8_t>& b, std::uint64_t v) {
    // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
    // 0x02. The test at the end makes zero still produce one byte.
    do {
        std::uint8_t byte = v & 0x7F;
        v >>= 7;
        if (v) byte |= 0x80;
        b.push_back(byte);
    } while (v);
}
void putSleb(std::vector<std::uint8_t>& b, std::int64_t v) {
    for (;;) {
        std::uint8_t byte = v & 0x7F;
        v >>= 7;
        // Writing may stop only when the rest is pure sign and bit 6 of this byte already shows
        // that sign. So -8 is the single byte 0x78, while 64 needs 0xC0 0x00, since 0x40 alone
        // would read back as -64.
        const bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
        if (!done) byte |= 0x80;
        b.push_back(byte);
        if (done) return;
    }
}
void defCfa(std::vector<std::uint8_t>& b, std::uint8_t reg, std::uint64_t offset) {
    b.push_back(kCfaDefCfa);
    putUleb(b, reg);
    putUleb(b, offset);
}
// `reg` saved at CFA - 8 * factored.
void savedAt(std::vector<std::uint8_t>& b, std::uint8_t reg, std::uint64_t factored) {
    // The short form has room for a six-bit register number only: register 16 in the first slot is
    // 0x90 0x01, while d8 (72) takes 0x05 0x48 and then the slot.
    if (reg < 64) {
        b.push_back(std::uint8_t(kCfaOffset | reg));
    } else {
        b.push_back(0x05);  // DW_CFA_offset_extended
        putUleb(b, reg);
    }
    putUleb(b, factored);
}

// Fills in a record's length word and pads it with no-ops to a multiple of eight bytes.
void closeRecord(std::vector<std::uint8_t>& b, std::size_t start) {
    while ((b.size() - start) % 8) b.push_back(0);  // DW_CFA_nop
    // The length leaves out its own four bytes: a record of 27 bytes is padded to 32 and stores
    // 28. It is taken from the end of the buffer, so a record must be closed before the next one
    // is begun.
    const std::uint32_t length = std::uint32_t(b.size() - start - 4);
    std::memcpy(&b[start], &length, 4);
}

// The registers of a frameless x86_64 function, in the order it pushed them (Apple's permutation
// numbering of up to six of the registers 1..6).
bool framelessRegisters(std::uint32_t count, std::uint32_t permutation, std::uint8_t out[6]) {
    if (count > 6) return false;
    // The permutation is a mixed-radix number whose digits each pick among the registers still
    // unused, so the weights follow from 6, 5, 4... choices. For count 3 and permutation 25 the
    // digits are 25/20 = 1, 5/4 = 1 and 1, which pick 2 from {1..6}, 3 from {1,3,4,5,6} and 4 from
    // {1,4,5,6}: r12, r13, r14.
    std::uint32_t digits[6] = {};
    switch (count) {
    // With six registers the last is whichever remains, so its digit stays 0 and the weights are
    // those of five.
    case 6:
    case 5:
        digits[0] = permutation / 120, permutation -= digits[0] * 120;
        digits[1] = permutation / 24, permutation -= digits[1] * 24;
        digits[2] = permutation / 6, permutation -= digits[2] * 6;
        digits[3] = permutation / 2, permutation -= digits[3] * 2;
        digits[4] = permutation;
        break;
    case 4:
        digits[0] = permutation / 60, permutation -= digits[0] * 60;
        digits[1] = permutation / 12, permutation -= digits[1] * 12;
        digits[2] = permutation / 3, permutation -= digits[2] * 3;
        digits[3] = permutation;
        break;
    case 3:
        digits[0] = permutation / 20, permutation -= digits[0] * 20;
        digits[1] = permutation / 4, permutation -= digits[1] * 4;
        digits[2] = permutation;
        break;
    case 2:
        digits[0] = permutation / 5, permutation -= digits[0] * 5;
        digits[1] = permutation;
        break;
    case 1: digits[0] = permutation; break;
    default: break;
    }
    bool used[7] = {};
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t free = 0;
        out[i] = 0;
        for (std::uint8_t r = 1; r <= 6; ++r) {
            if (used[r]) continue;
            if (free++ == digits[i]) {
                out[i] = r;
                used[r] = true;
                break;
            }
        }
        // A digit larger than the number of free registers finds none; count 1 with permutation 7
        // ends here.
        if (!out[i]) return false;
    }
    return true;
}

// The CFA rules of one compact encoding; false when it cannot be expressed here.
bool x86Instructions(std::uint32_t encoding, std::uint64_t functionStart, std::vector<std::uint8_t>& b,
                     std::string& why) {
    const std::uint32_t mode = encoding & kModeMask;
    if (mode == kX86RbpFrame) {
        // The offset counts 8-byte words from rbp down to the lowest save slot, and the CFA is rbp
        // + 16. With offset 2, the first three-bit field is at CFA - 8 * 4 (rbp - 16) and the
        // second at CFA - 8 * 3 (rbp - 8). A zero field is a slot with no register, which still
        // takes up its place.
        const std::uint32_t offset = (encoding >> 16) & 0xFF, registers = encoding & 0x7FFF;
        defCfa(b, kX86Rbp, 16);
        savedAt(b, kX86Rip, 1);
        savedAt(b, kX86Rbp, 2);
        for (std::uint32_t i = 0; i < 5; ++i) {
            const std::uint32_t r = (registers >> (3 * i)) & 7;
            if (r == 0) continue;
            // 7 is not a register number and would index past kX86Registers. The second test keeps
            // the unsigned 2 + offset - i from wrapping, as with offset 0 and a register in the
            // fourth field.
            if (r > 6 || 2 + offset < i) return why = "bad RBP-frame register", false;
            savedAt(b, kX86Registers[r], 2 + offset - i);
        }
        return true;
    }
    if (mode == kX86StackImmediate || mode == kX86StackIndirect) {
        std::uint64_t stackSize = ((encoding >> 16) & 0xFF) * 8ull;
        if (mode == kX86StackIndirect) {
            // The size is the immediate of the function's own `sub rsp` instruction.
            std::uint32_t immediate = 0;
            // In this mode the field is a byte offset into the function, so its code must be
            // mapped and readable now.
            std::memcpy(&immediate, reinterpret_cast<const void*>(functionStart + ((encoding >> 16) & 0xFF)),
                        4);
            // The three bits from 13 up add whole words that the immediate does not include: 4096
            // with a field of 3 gives 4120.
            stackSize = immediate + ((encoding >> 13) & 7) * 8ull;
        }
        const std::uint32_t count = (encoding >> 10) & 7, permutation = encoding & 0x3FF;
        std::uint8_t regs[6];
        if (!framelessRegisters(count, permutation, regs))
            return why = "bad frameless register permutation", false;
        // The stack size includes the return address, so rsp + stackSize is the CFA and rip lies
        // directly below it.
        defCfa(b, kX86Rsp, stackSize);
        savedAt(b, kX86Rip, 1);
        // regs[0] lies lowest. With three registers they are at CFA - 32, CFA - 24 and CFA - 16,
        // under the return address at CFA - 8.
        for (std::uint32_t i = 0; i < count; ++i) savedAt(b, kX86Registers[regs[i]], 1 + count - i);
        return true;
    }
    why = "unknown x86_64 mode";
    return false;
}

bool armInstructions(std::uint32_t encoding, std::vector<std::uint8_t>& b, std::string& why) {
    const std::uint32_t mode = encoding & kModeMask;
    // x19..x28 in pairs, then d8..d15 in pairs, in this order below the frame.
    auto pairs = [&](std::uint64_t first) {
        // `at` counts 8-byte slots below the CFA and moves on only for pairs whose bit is set, so
        // there are no gaps. In a frame with bits 0 and 8 set, x19 and x20 take slots 3 and 4, and
        // d8 and d9 take 5 and 6.
        std::uint64_t at = first;
        for (int p = 0; p < 5; ++p)
            if (encoding & (1u << p)) {
                savedAt(b, std::uint8_t(19 + 2 * p), at++);
                savedAt(b, std::uint8_t(20 + 2 * p), at++);
            }
        for (int p = 0; p < 4; ++p)
            if (encoding & (0x100u << p)) {
                savedAt(b, std::uint8_t(kArmD8 + 2 * p), at++);
                savedAt(b, std::uint8_t(kArmD8 + 2 * p + 1), at++);
            }
    };
    if (mode == kArmFrame) {
        defCfa(b, kArmFp, 16);
        savedAt(b, kArmLr, 1);
        savedAt(b, kArmFp, 2);
        pairs(3);
        return true;
    }
    if (mode == kArmFrameless) {
        // The size is in 16-byte units: a field of 3 means a CFA of sp + 48. With no saved fp and
        // lr, the register pairs begin at slot 1.
        defCfa(b, kArmSp, ((encoding >> 12) & 0xFFF) * 16ull);
        pairs(1);  // the return address stays in lr
        return true;
    }
    why = "unknown arm64 mode";
    return false;
}

// ---- DWARF-mode entries: the image's own __eh_frame record, read and written again with absolute
// addresses into our records. The record is used only when it covers the very function the
// compact entry names; a linker that wrote __eh_frame mis-relocated fails that test.
struct EhFrame {
    // Addresses in memory, with `end` exclusive. A zero `begin` stands for an image without
    // __eh_frame.
    std::uint64_t begin = 0, end = 0;  // mapped section
};

// A bounded cursor over mapped memory with a lasting failure flag: a fixed-size read past the end
// yields zero and clears ok_, which nothing sets again. Callers can therefore read several fields
// and test ok() once, but must do so before trusting them. seek checks nothing itself; the next
// read does.
class Reader {
public:
    Reader(std::uint64_t at, std::uint64_t end) : at_(at), end_(end) {}
    bool ok() const { return ok_; }
    std::uint64_t at() const { return at_; }
    void seek(std::uint64_t at) { at_ = at; }
    template <typename T>
    T fixed() {
        T v{};
        if (at_ + sizeof v > end_) return ok_ = false, v;
        std::memcpy(&v, reinterpret_cast<const void*>(at_), sizeof v);
        at_ += sizeof v;
        return v;
    }
    std::uint64_t uleb() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = fixed<std::uint8_t>();
            if (!ok_) return 0;
            v |= std::uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        return ok_ = false, 0;
    }
    std::int64_t sleb() {
        std::uint64_t v = 0;
        int shift = 0;
        std::uint8_t b = 0x80;
        while ((b & 0x80) && shift < 64) {
            b = fixed<std::uint8_t>();
            if (!ok_) return 0;
            v |= std::uint64_t(b & 0x7F) << shift;
            shift += 7;
        }
        // Bit 6 of the last byte is the sign and is spread over the bits not read: 0x78 ends with
        // shift 7 and becomes -8. The test on shift avoids shifting a 64-bit value by 64 or more.
        if (shift < 64 && (b & 0x40)) v |= ~std::uint64_t(0) << shift;
        return std::int64_t(v);
    }
    std::string text() {
        std::string t;
        for (char ch; (ch = char(fixed<std::uint8_t>())) != 0 && ok_;) t += ch;
        return t;
    }
    // A pointer in DW_EH_PE encoding `enc` (pc-relative or absolute, optionally indirect).
    std::uint64_t pointer(std::uint8_t enc) {
        // A pc-relative value counts from the address of the field itself, so that is kept before
        // the read moves on.
        const std::uint64_t here = at_;
        std::uint64_t v = 0;
        switch (enc & 0x0F) {
        case 0x0:
        case 0x4: v = fixed<std::uint64_t>(); break;
        case 0x1: v = uleb(); break;
        case 0x2: v = fixed<std::uint16_t>(); break;
        case 0x3: v = fixed<std::uint32_t>(); break;
        case 0x9: v = std::uint64_t(sleb()); break;
        case 0xA: v = std::uint64_t(std::int64_t(fixed<std::int16_t>())); break;
        case 0xB: v = std::uint64_t(std::int64_t(fixed<std::int32_t>())); break;
        case 0xC: v = fixed<std::uint64_t>(); break;
        default: return ok_ = false, 0;
        }
        switch (enc & 0x70) {
        case 0x00: break;
        case 0x10: v += here; break;
        default: return ok_ = false, 0;  // text-, data- and function-relative: not written by our linkers
        }
        // The indirect bit makes v the address of a slot that holds the pointer. The slot is read
        // now, so it must already hold its final value when the image is registered.
        if (v && (enc & 0x80)) std::memcpy(&v, reinterpret_cast<const void*>(v), 8);
        return v;
    }

private:
    std::uint64_t at_, end_;
    bool ok_ = true;
};

// What an FDE needs from its rewritten CIE. The two encodings describe the image's own records and
// serve only to read them; the copies use absolute 8-byte pointers.
struct CieCopy {
    std::size_t offset;  // in our records
    bool lsda;           // FDEs carry an LSDA pointer
    std::uint8_t lsdaEncoding, fdeEncoding;
};

// Appends the CIE at `cie` to `out` in our form: absolute pointers, no personality indirection.
bool copyCie(const EhFrame& eh, std::uint64_t cie, std::uint8_t returnRegister,
             std::vector<std::uint8_t>& out, CieCopy& copy, std::string& why) {
    Reader c(cie, eh.end);
    const std::uint32_t cieLength = c.fixed<std::uint32_t>();
    // Length 0 is the section's terminator and 0xFFFFFFFF announces the 64-bit record form, which
    // is not handled here. An id of 0 is what marks a record as a CIE.
    if (cieLength == 0 || cieLength == 0xFFFFFFFFu || cie + 4 + cieLength > eh.end ||
        c.fixed<std::uint32_t>() != 0)
        return why = "the FDE's CIE is malformed", false;
    const std::uint64_t cieEnd = cie + 4 + cieLength;
    const std::uint8_t version = c.fixed<std::uint8_t>();
    const std::string augmentation = c.text();
    const std::uint64_t codeAlign = c.uleb();
    const std::int64_t dataAlign = c.sleb();
    // Version 1 stores the return register as one plain byte, later versions as a ULEB128.
    const std::uint64_t ra = version == 1 ? c.fixed<std::uint8_t>() : c.uleb();
    copy = CieCopy{0, false, 0, 0};
    std::uint64_t personality = 0;
    bool signal = false;
    if (!augmentation.empty() && augmentation[0] == 'z') {
        // The length of the augmentation data is skipped because the letters below are followed
        // one by one. That is why an unknown letter has to be refused: the size of its data, and
        // so the start of the instructions, would be unknown.
        c.uleb();
        for (std::size_t i = 1; i < augmentation.size() && c.ok(); ++i) {
            switch (augmentation[i]) {
            case 'P': personality = c.pointer(c.fixed<std::uint8_t>()); break;
            case 'L': copy.lsda = true, copy.lsdaEncoding = c.fixed<std::uint8_t>(); break;
            case 'R': copy.fdeEncoding = c.fixed<std::uint8_t>(); break;
            case 'S': signal = true; break;
            case 'B': break;
            default: return why = "CIE augmentation \"" + augmentation + "\" is not understood", false;
            }
        }
    } else if (!augmentation.empty()) {
        return why = "CIE augmentation \"" + augmentation + "\" is not understood", false;
    }
    if (!c.ok() || ra != returnRegister) return why = "the FDE's CIE is malformed", false;
    copy.offset = out.size();
    putU32(out, 0);
    putU32(out, 0);
    out.push_back(1);
    // The data further down must follow the order of these letters: P, L, R. S has no data.
    std::string aug = "z";
    if (personality) aug += 'P';
    if (copy.lsda) aug += 'L';
    aug += 'R';
    if (signal) aug += 'S';
    out.insert(out.end(), aug.begin(), aug.end() + 1);
    putUleb(out, codeAlign);
    putSleb(out, dataAlign);
    out.push_back(std::uint8_t(ra));
    // A personality takes nine bytes, one for its encoding and eight for the address; L and R take
    // one each. With both P and L the total is 11, the figure writeCies uses.
    putUleb(out, (personality ? 9 : 0) + (copy.lsda ? 1 : 0) + 1);
    if (personality) {
        out.push_back(0x00);
        putU64(out, personality);
    }
    if (copy.lsda) out.push_back(0x00);
    out.push_back(0x00);
    // The initial instructions can be copied unchanged because the alignment factors and the
    // return register were carried over as they were.
    out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(c.at()),
               reinterpret_cast<const std::uint8_t*>(cieEnd));
    closeRecord(out, copy.offset);
    return true;
}

// Appends the FDE at `fde` (and its CIE, once) to `out`; false with a reason.
bool copyDwarfRecord(const EhFrame& eh, std::uint64_t fde, std::uint64_t functionStart,
                     std::uint8_t returnRegister, std::vector<std::uint8_t>& out,
                     std::map<std::uint64_t, CieCopy>& cies, std::string& why) {
    if (!eh.begin) return why = "defers to __eh_frame, which the image lacks", false;
    if (fde < eh.begin || fde + 8 > eh.end)
        return why = "defers to an __eh_frame offset outside the section", false;
    Reader r(fde, eh.end);
    const std::uint32_t length = r.fixed<std::uint32_t>();
    if (length == 0 || length == 0xFFFFFFFFu || fde + 4 + length > eh.end)
        return why = "bad __eh_frame record length", false;
    const std::uint64_t fdeEnd = fde + 4 + length;
    const std::uint64_t idField = r.at();
    const std::uint32_t ciePointer = r.fixed<std::uint32_t>();
    // The CIE pointer is a distance back from its own field, so it cannot reach further than the
    // section's start. Zero would make this record a CIE.
    if (ciePointer == 0 || ciePointer > idField - eh.begin)
        return why = "the __eh_frame record is no FDE", false;
    const std::uint64_t cie = idField - ciePointer;

    // FDEs share CIEs, so each is copied once and found again by its address in the image. The
    // copying appends to `out`, which is why the FDE's own start is taken only later.
    auto found = cies.find(cie);
    if (found == cies.end()) {
        CieCopy copied;
        if (!copyCie(eh, cie, returnRegister, out, copied, why)) return false;
        found = cies.emplace(cie, copied).first;
    }
    const CieCopy& copy = found->second;
    const std::uint64_t pcBegin = r.pointer(copy.fdeEncoding);
    // The range is a length, not an address: only the number format of the encoding applies,
    // without the pc-relative part.
    const std::uint64_t pcRange = r.pointer(copy.fdeEncoding & 0x0F);
    if (!r.ok()) return why = "the __eh_frame record is malformed", false;
    if (pcBegin != functionStart)
        return why = "its __eh_frame record starts at " +
                     std::to_string(std::int64_t(pcBegin - functionStart)) +
                     " bytes from the function (mis-relocated)",
               false;
    std::uint64_t lsda = 0;
    const std::uint64_t augLength = r.uleb();
    const std::uint64_t augEnd = r.at() + augLength;
    if (copy.lsda) lsda = r.pointer(copy.lsdaEncoding);
    // Continues behind the augmentation data by its stated length, whether or not an LSDA pointer
    // was read from it.
    r.seek(augEnd);
    if (!r.ok() || augEnd > fdeEnd) return why = "the __eh_frame record is malformed", false;
    const std::size_t start = out.size();
    putU32(out, 0);
    // The distance from this field back to the CIE. out.size() is read before the word is added,
    // so it is the field's own offset: a CIE at 0 and an FDE starting at 32 give 36.
    putU32(out, std::uint32_t(out.size() - copy.offset));
    putU64(out, pcBegin);
    putU64(out, pcRange);
    putUleb(out, copy.lsda ? 8 : 0);
    if (copy.lsda) putU64(out, lsda);
    out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(r.at()),
               reinterpret_cast<const std::uint8_t*>(fdeEnd));
    closeRecord(out, start);
    return true;
}

std::string hex(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// __unwind_info's header, with the bounds every read of the table is checked against.
struct UnwindTable {
    const std::uint8_t* bytes = nullptr;
    std::uint64_t size = 0;
    std::uint64_t base = 0;  // the image's load address; table offsets are from it
    std::uint32_t commonOffset = 0, commonCount = 0;
    std::uint32_t personalityOffset = 0, personalityCount = 0;
    std::uint32_t indexOffset = 0, indexCount = 0;

    // Subtracts instead of adding off and n, because the sum could wrap around and pass the test.
    bool holds(std::uint64_t off, std::uint64_t n) const { return off <= size && n <= size - off; }
};

bool readHeader(const MachOImage& image, UnwindTable& t, std::string& why) {
    const Section* info = image.section("__TEXT", "__unwind_info");
    if (!info) return why = "the image has no __unwind_info", false;
    t.bytes = reinterpret_cast<const std::uint8_t*>(info->address);
    t.size = info->size;
    t.base = image.base();
    // The header is seven 32-bit words: the version, then an offset and a count for each of three
    // arrays. The size is tested first so that the version is not read from a shorter section.
    if (!t.holds(0, 28) || le<std::uint32_t>(t.bytes) != 1)
        return why = "__unwind_info is not version 1", false;
    t.commonOffset = le<std::uint32_t>(t.bytes + 4);
    t.commonCount = le<std::uint32_t>(t.bytes + 8);
    t.personalityOffset = le<std::uint32_t>(t.bytes + 12);
    t.personalityCount = le<std::uint32_t>(t.bytes + 16);
    t.indexOffset = le<std::uint32_t>(t.bytes + 20);
    t.indexCount = le<std::uint32_t>(t.bytes + 24);
    // The ull factors widen the products to 64 bits, so a huge count cannot wrap to a small size.
    // At least one index row is required because the loop in readEntries treats the last row as
    // the end mark.
    if (!t.holds(t.commonOffset, t.commonCount * 4ull) ||
        !t.holds(t.personalityOffset, t.personalityCount * 4ull) ||
        !t.holds(t.indexOffset, t.indexCount * 12ull) || t.indexCount < 1)
        return why = "__unwind_info's arrays run past the section", false;
    return true;
}

// One compact entry with its range: a function ends where the next entry starts.
struct Entry {
    std::uint64_t start, end;
    std::uint32_t encoding;
    std::uint64_t lsda;
};

// The function starts and encodings of one second-level page, appended to `entries`.
bool readPageEntries(const UnwindTable& t, std::uint32_t pageOffset, std::uint32_t firstFunction,
                     std::vector<Entry>& entries, std::string& why) {
    const std::uint8_t* page = t.bytes + pageOffset;
    const std::uint32_t kind = le<std::uint32_t>(page);
    const std::uint16_t entryOffset = le<std::uint16_t>(page + 4), entryCount = le<std::uint16_t>(page + 6);
    if (kind == 2) {  // regular: function offset and encoding pairs
        if (!t.holds(pageOffset + entryOffset, entryCount * 8ull))
            return why = "regular page runs past the section", false;
        for (std::uint16_t e = 0; e < entryCount; ++e) {
            const std::uint8_t* p = page + entryOffset + e * 8;
            entries.push_back({t.base + le<std::uint32_t>(p), 0, le<std::uint32_t>(p + 4), 0});
        }
        return true;
    }
    if (kind != 3) return why = "unknown second-level page kind " + std::to_string(kind), false;
    // compressed: 24-bit offsets and an encoding index
    const std::uint16_t encodingsOffset = le<std::uint16_t>(page + 8),
                        encodingsCount = le<std::uint16_t>(page + 10);
    if (!t.holds(pageOffset + entryOffset, entryCount * 4ull) ||
        !t.holds(pageOffset + encodingsOffset, encodingsCount * 4ull))
        return why = "compressed page runs past the section", false;
    for (std::uint16_t e = 0; e < entryCount; ++e) {
        const std::uint32_t word = le<std::uint32_t>(page + entryOffset + e * 4);
        // The top byte numbers the common encodings first and then the page's own: with five
        // common ones, 7 means the page's encoding 2. The low 24 bits are the function's offset
        // from the page's first function.
        const std::uint32_t which = word >> 24;
        std::uint32_t encoding;
        if (which < t.commonCount)
            encoding = le<std::uint32_t>(t.bytes + t.commonOffset + which * 4);
        else if (which - t.commonCount < encodingsCount)
            encoding = le<std::uint32_t>(page + encodingsOffset + (which - t.commonCount) * 4);
        else
            return why = "compressed entry names encoding " + std::to_string(which) + " that the page lacks",
                   false;
        entries.push_back({t.base + firstFunction + (word & 0xFFFFFF), 0, encoding, 0});
    }
    return true;
}

// Every entry of the table, with its end and its LSDA; an entry whose LSDA is missing is a problem.
bool readEntries(const UnwindTable& t, std::vector<Entry>& entries, UnwindTranslation& out,
                 std::string& why) {
    // The last index row has no page of its own and only closes the one before it. So the loop
    // stops one short, and offsets 12 and 20 below reach into the following row for the next first
    // function and the end of this page's LSDA rows.
    for (std::uint32_t i = 0; i + 1 < t.indexCount; ++i) {
        const std::uint8_t* index = t.bytes + t.indexOffset + i * 12;
        const std::uint32_t firstFunction = le<std::uint32_t>(index),
                            pageOffset = le<std::uint32_t>(index + 4);
        const std::uint32_t lsdaStart = le<std::uint32_t>(index + 8), lsdaEnd = le<std::uint32_t>(index + 20);
        const std::uint32_t nextFunction = le<std::uint32_t>(index + 12);
        if (!pageOffset || !t.holds(pageOffset, 8)) return why = "bad second-level page", false;
        std::map<std::uint64_t, std::uint64_t> lsdas;
        if (lsdaEnd < lsdaStart || !t.holds(lsdaStart, lsdaEnd - lsdaStart))
            return why = "bad LSDA index", false;
        for (std::uint32_t at = lsdaStart; at + 8 <= lsdaEnd; at += 8)
            lsdas[t.base + le<std::uint32_t>(t.bytes + at)] = t.base + le<std::uint32_t>(t.bytes + at + 4);
        const std::size_t first = entries.size();
        if (!readPageEntries(t, pageOffset, firstFunction, entries, why)) return false;
        for (std::size_t e = first; e < entries.size(); ++e) {
            // The last entry of a page has no successor yet, so it ends where the next index row's
            // functions begin.
            entries[e].end = e + 1 < entries.size() ? entries[e + 1].start : t.base + nextFunction;
            if (entries[e].encoding & kHasLsda) {
                auto it = lsdas.find(entries[e].start);
                // The entry is reported but stays in the list with `lsda` 0, so its range and
                // frame rules are still produced.
                if (it == lsdas.end()) {
                    out.problems.push_back("function at " + hex(entries[e].start - t.base) +
                                           " has no LSDA entry");
                    continue;
                }
                entries[e].lsda = it->second;
            }
        }
        if (entries.size() > first) entries.back().end = t.base + nextFunction;
    }
    return true;
}

// One CIE per personality (index 0: none), each at `cies[personality]` in `frames`.
bool writeCies(const UnwindTable& t, const MachOImage& image, bool x86, std::vector<std::uint8_t>& frames,
               std::vector<std::size_t>& cies, std::string& why) {
    cies.assign(t.personalityCount + 1, 0);
    // Slot 0 is the CIE without a personality, so the number in an encoding can index `cies`
    // directly, while the table's array is read at p - 1.
    for (std::uint32_t p = 0; p <= t.personalityCount; ++p) {
        const std::size_t start = frames.size();
        cies[p] = start;
        putU32(frames, 0);  // length, filled in
        putU32(frames, 0);  // CIE id
        frames.push_back(1);
        const char* augmentation = p ? "zPLR" : "zR";
        frames.insert(frames.end(), augmentation, augmentation + std::strlen(augmentation) + 1);
        putUleb(frames, 1);
        // The data alignment of -8 is what makes the slot numbers passed to savedAt count 8-byte
        // words downwards from the CFA.
        putSleb(frames, -8);
        frames.push_back(x86 ? kX86Rip : kArmLr);
        if (p) {
            // The personality array holds image offsets of pointers to the personality routine.
            const std::uint32_t slot = le<std::uint32_t>(t.bytes + t.personalityOffset + (p - 1) * 4);
            if (slot + 8ull > image.size()) return why = "personality slot outside the image", false;
            std::uint64_t routine;
            // The routine's address is copied out of the slot now, so the slot must be bound
            // before the image is registered.
            std::memcpy(&routine, reinterpret_cast<const void*>(t.base + slot), 8);
            putUleb(frames, 11);
            frames.push_back(0x00);  // personality: absolute pointer
            putU64(frames, routine);
            frames.push_back(0x00);  // LSDA: absolute pointer
            frames.push_back(0x00);  // FDE addresses: absolute pointers
        } else {
            putUleb(frames, 1);
            frames.push_back(0x00);
        }
        // At a function's first instruction.
        if (x86) {
            // On x86_64 the call has pushed the return address, so the CFA is rsp + 8. On arm64 it
            // is in lr and the CFA is sp itself.
            defCfa(frames, kX86Rsp, 8);
            savedAt(frames, kX86Rip, 1);
        } else {
            defCfa(frames, kArmSp, 0);
        }
        closeRecord(frames, start);
    }
    return true;
}

// The FDE of one entry whose compact encoding describes its frame: the encoding's instructions
// after the CIE of its personality.
bool writeCompactFde(const Entry& e, bool x86, const std::vector<std::size_t>& cies,
                     std::vector<std::uint8_t>& frames, std::string& why) {
    // Built apart from `frames`, so an encoding that is refused leaves no partial record behind.
    // No advance instruction is among them: the rules hold from the function's first byte and
    // describe its body, not the steps of its prologue.
    std::vector<std::uint8_t> instructions;
    const bool ok = x86 ? x86Instructions(e.encoding, e.start, instructions, why)
                        : armInstructions(e.encoding, instructions, why);
    if (!ok) return false;
    const std::uint32_t personality = (e.encoding & kPersonalityMask) >> 28;
    // The two-bit field can name personalities 1 to 3, while the table may hold fewer.
    if (personality >= cies.size()) return why = "names a personality the table lacks", false;
    // An LSDA is interpreted by a personality routine, and the CIE without one has no place for
    // its pointer.
    if (!personality && e.lsda) return why = "has an LSDA but no personality", false;
    const std::size_t start = frames.size();
    putU32(frames, 0);
    putU32(frames, std::uint32_t(frames.size() - cies[personality]));
    putU64(frames, e.start);
    putU64(frames, e.end - e.start);
    if (personality) {
        putUleb(frames, 8);
        putU64(frames, e.lsda);
    } else {
        putUleb(frames, 0);
    }
    frames.insert(frames.end(), instructions.begin(), instructions.end());
    closeRecord(frames, start);
    return true;
}

}  // namespace

CompactUnwind::~CompactUnwind() { deregister(); }

void CompactUnwind::deregister() {
    // The unwinder still refers to the buffer, so this has to happen before frames_ is freed. The
    // flag keeps a second call from deregistering twice.
    if (registered_) __deregister_frame(frames_.data());
    registered_ = false;
}

bool CompactUnwind::lookup(std::uint64_t pc, FunctionRange& out) const {
    // Needs ranges_ in ascending order of start, which is the order of the table. The search finds
    // the first range that starts after pc, so the one before it is the only candidate. With
    // ranges 0x100 to 0x140 and 0x140 to 0x200, pc 0x150 gives the second and 0x200 gives none, as
    // ends are exclusive.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), pc,
                               [](std::uint64_t v, const FunctionRange& r) { return v < r.start; });
    if (it == ranges_.begin()) return false;
    --it;
    if (pc >= it->end) return false;
    out = *it;
    return true;
}

bool CompactUnwind::registerImage(const MachOImage& image, std::uint32_t cpu, UnwindTranslation& out,
                                  std::string* error) {
    UnwindTable table;
    std::vector<Entry> entries;
    std::vector<std::size_t> cies;
    const bool x86 = cpu == kCpuX86_64;
    std::string why;
    frames_.clear();
    ranges_.clear();
    // Each step relies on what the one before has read and checked. A failure here concerns the
    // table as a whole, so the image is refused and nothing is registered.
    if (!readHeader(image, table, why) || !readEntries(table, entries, out, why) ||
        !writeCies(table, image, x86, frames_, cies, why)) {
        if (error) *error = why;
        return false;
    }
    EhFrame eh;
    if (const Section* s = image.section("__TEXT", "__eh_frame")) eh = {s->address, s->address + s->size};
    std::map<std::uint64_t, CieCopy> dwarfCies;
    for (const Entry& e : entries) {
        // Recorded before the tests below, so lookup also finds functions that get no FDE.
        ranges_.push_back({e.start, e.end, e.encoding});
        const std::uint32_t mode = e.encoding & kModeMask;
        if (mode == 0) {
            ++out.withoutInfo;
            continue;
        }
        if (e.encoding & kIsNotFunctionStart) continue;
        const bool dwarf = mode == (x86 ? kX86Dwarf : kArmDwarf);
        // In DWARF mode the low 24 bits are an offset into __eh_frame. Without that section
        // eh.begin is 0, and copyDwarfRecord refuses before it uses the sum.
        const bool written = dwarf ? copyDwarfRecord(eh, eh.begin + (e.encoding & 0x00FFFFFF), e.start,
                                                     x86 ? kX86Rip : kArmLr, frames_, dwarfCies, why)
                                   : writeCompactFde(e, x86, cies, frames_, why);
        if (!written) {
            out.problems.push_back("function at " + hex(e.start - table.base) + " (encoding " +
                                   hex(e.encoding) + "): " + why);
            continue;
        }
        ++out.functions;
        if (dwarf) ++out.fromEhFrame;
        if (!dwarf && e.lsda) ++out.withLsda;
    }
    // A zero length marks the end of the records for the unwinder. It must be the last thing
    // appended: growing the vector after registration could move the bytes away from the
    // registered address.
    putU32(frames_, 0);
    __register_frame(frames_.data());
    registered_ = true;
    return true;
}

}  // namespace machohost
