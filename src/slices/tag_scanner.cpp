#include "slices/tag_scanner.h"

#include <cstdint>
#include <cstring>

namespace fx {
namespace {

// Character classes of the scanner, one table lookup per byte in the name loops.
enum : std::uint8_t {
    kSpace = 1,         // any byte up to 0x20
    kNameEnd = 2,       // ends an element name: space, '/', '>'
    kAttributeEnd = 4,  // ends an attribute name: space, '/', '=', '>'
};

constexpr std::array<std::uint8_t, 256> makeClassTable() {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c <= 0x20; ++c) table[c] = kSpace | kNameEnd | kAttributeEnd;
    table['/'] = kNameEnd | kAttributeEnd;
    table['>'] = kNameEnd | kAttributeEnd;
    table['='] = kAttributeEnd;
    return table;
}

constexpr std::array<std::uint8_t, 256> kClass = makeClassTable();

inline bool is(char c, std::uint8_t cls) { return (kClass[static_cast<unsigned char>(c)] & cls) != 0; }

inline const char* findByte(const char* from, const char* end, char c) {
    if (from >= end) return nullptr;
    return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}

inline const char* skipSpace(const char* p, const char* end) {
    while (p < end && is(*p, kSpace)) ++p;
    return p;
}

inline const char* skipUntil(const char* p, const char* end, std::uint8_t cls) {
    while (p < end && !is(*p, cls)) ++p;
    return p;
}

// Position of the '>' that ends the first occurrence of "<lead>>" at or after from, where lead is
// the bytes that must precede it ("?" or "--"); nullptr when there is none.
const char* findTerminator(const char* from, const char* end, std::string_view lead) {
    if (end - from < static_cast<std::ptrdiff_t>(lead.size())) return nullptr;
    const char* p = from + lead.size();
    while (const char* gt = findByte(p, end, '>')) {
        if (std::memcmp(gt - lead.size(), lead.data(), lead.size()) == 0) return gt;
        p = gt + 1;
    }
    return nullptr;
}

inline int digitValue(unsigned char c, int base) {
    int v = 99;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

void appendUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Appends the replacement of the reference name (the bytes between '&' and ';'); false when the
// name is not a reference we know.
bool appendReference(std::string_view name, std::string& out) {
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const int base = hex ? 16 : 10;
        // At most 9 digits fit in the window, so 64 bits never overflow.
        std::uint64_t cp = 0;
        for (std::size_t i = hex ? 2 : 1; i < name.size(); ++i) {
            const int d = digitValue(static_cast<unsigned char>(name[i]), base);
            if (d < 0) break;
            cp = cp * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        }
        if (cp <= 0x10FFFF) appendUtf8(static_cast<std::uint32_t>(cp), out);
        return true;
    }
    char c = 0;
    if (name == "amp")
        c = '&';
    else if (name == "lt")
        c = '<';
    else if (name == "gt")
        c = '>';
    else if (name == "quot")
        c = '"';
    else if (name == "apos")
        c = '\'';
    else
        return false;
    out.push_back(c);
    return true;
}

// The ';' of a reference must lie within this many bytes from its '&', the '&' included.
constexpr std::size_t kReferenceWindow = 12;

}  // namespace

void decodeEntitiesInto(std::string_view text, std::string& out) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* amp = findByte(p, end, '&');
    if (!amp) {
        out.assign(text);
        return;
    }
    out.clear();
    while (amp) {
        out.append(p, amp);
        const char* windowEnd =
            end - amp > static_cast<std::ptrdiff_t>(kReferenceWindow) ? amp + kReferenceWindow : end;
        const char* semi = findByte(amp + 1, windowEnd, ';');
        if (!semi) {
            out.push_back('&');
            p = amp + 1;
        } else {
            if (!appendReference(std::string_view(amp + 1, static_cast<std::size_t>(semi - amp - 1)), out))
                out.append(amp, semi + 1);
            p = semi + 1;
        }
        amp = findByte(p, end, '&');
    }
    out.append(p, end);
}

std::string decodeEntities(std::string_view text) {
    std::string out;
    decodeEntitiesInto(text, out);
    return out;
}

namespace {

// Past a processing instruction, comment, doctype or CDATA opening at lt ('<' followed by '?' or
// '!'): the byte after its '>', or nullptr when the text ends inside it.
const char* skipMarkup(const char* lt, const char* end) {
    const char* gt = nullptr;
    if (lt[1] == '?')
        gt = findTerminator(lt + 1, end, "?");  // the '?' right after '<' may close it: "<?>"
    else if (end - lt >= 4 && lt[2] == '-' && lt[3] == '-')
        gt = findTerminator(lt + 4, end, "--");
    else  // doctype, CDATA: only up to the first '>'
        gt = findByte(lt + 2, end, '>');
    return gt ? gt + 1 : nullptr;
}

}  // namespace

// The two parts of run are inlined into it: called apart, they cost the scan about 2 % more
// instructions per byte (slices_bench under callgrind).

// Reads the attributes of a tag from p (just after its name) up to its '>', keeping the first
// kMaxAttributes; closed is set by a '/' before the '>'. The byte after the '>', or nullptr when
// the text ends inside the tag.
[[gnu::always_inline]] inline const char* TagScanner::readAttributes(const char* p, const char* end,
                                                                     std::size_t& count, bool& closed) {
    count = 0;
    for (;;) {
        p = skipSpace(p, end);
        if (p == end) return nullptr;
        if (*p == '>') return p + 1;
        if (*p == '/') {
            closed = true;
            ++p;
            continue;
        }
        const char* attributeBegin = p;
        p = skipUntil(p, end, kAttributeEnd);
        const char* attributeEnd = p;
        p = skipSpace(p, end);
        if (p == end || *p != '=') continue;  // no value: dropped
        p = skipSpace(p + 1, end);
        if (p == end) return nullptr;
        const char quote = *p;
        if (quote != '"' && quote != '\'') continue;  // unquoted: dropped, reread as a name
        const char* valueBegin = p + 1;
        const char* valueEnd = findByte(valueBegin, end, quote);
        if (!valueEnd) return nullptr;
        if (count < kMaxAttributes) {
            TagAttribute& a = attributes_[count++];
            a.name.assign(attributeBegin, attributeEnd);
            decodeEntitiesInto(std::string_view(valueBegin, static_cast<std::size_t>(valueEnd - valueBegin)),
                               a.value);
        }
        p = valueEnd + 1;
    }
}

// Hands a start tag (and the end of an empty one) to the handler and opens its element; false
// when that would open more than kMaxOpenElements.
[[gnu::always_inline]] inline bool TagScanner::startElement(TagHandler& handler, std::string_view name,
                                                            std::size_t attributeCount, bool closed,
                                                            std::size_t& openCount) {
    StartTag tag;
    tag.name = name;
    tag.attributes = attributes_.data();
    tag.attributeCount = attributeCount;
    tag.depth = static_cast<int>(openCount);
    tag.parent = openCount ? open_[openCount - 1] : name;
    tag.empty = closed;
    handler.onStartTag(tag);
    if (closed) {
        handler.onEndTag(EndTag{static_cast<int>(openCount)});
        return true;
    }
    if (openCount == kMaxOpenElements) return false;
    open_[openCount++] = name;
    return true;
}

ScanResult TagScanner::run(TagHandler& handler) {
    const char* p = text_.data();
    const char* const end = p + text_.size();
    std::size_t openCount = 0;

    while (const char* lt = findByte(p, end, '<')) {
        if (lt + 1 == end) break;
        if (lt[1] == '?' || lt[1] == '!') {
            p = skipMarkup(lt, end);
            if (!p) break;
            continue;
        }

        const bool endTag = lt[1] == '/';
        bool closed = endTag;
        const char* nameBegin = lt + (endTag ? 2 : 1);
        p = skipUntil(nameBegin, end, kNameEnd);
        if (p == end) break;  // the name runs off the end: the tag is discarded
        const std::string_view name(nameBegin, static_cast<std::size_t>(p - nameBegin));
        std::size_t attributeCount = 0;
        p = readAttributes(p, end, attributeCount, closed);
        if (!p) break;

        if (!endTag) {
            if (!startElement(handler, name, attributeCount, closed, openCount)) return ScanResult::Failed;
        } else if (openCount) {
            // Closes the innermost element whatever name the end tag gives.
            --openCount;
            handler.onEndTag(EndTag{static_cast<int>(openCount)});
        }
    }
    return ScanResult::Completed;
}

}  // namespace fx
