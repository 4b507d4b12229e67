#pragma once
// A small tolerant scanner for the host's screen-setup XML: tags, attributes, the open-element
// stack and character references in attribute values. Character data is never looked at, there
// are no error messages, and text that ends inside a construct simply ends the scan.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace fx {

struct TagAttribute {
    std::string name;
    std::string value;  // character references decoded
};

// One start tag, valid only during the handler call.
struct StartTag {
    std::string_view name;
    const TagAttribute* attributes = nullptr;  // in written order, duplicates kept
    std::size_t attributeCount = 0;
    int depth = 0;            // open elements before this one; its index on the stack
    std::string_view parent;  // innermost open element, or the tag's own name at the top level
    bool empty = false;       // closed by '/' before its '>'; an EndTag of the same depth follows

    // The value of the first attribute called name, or nullptr.
    const std::string* find(std::string_view attributeName) const {
        for (std::size_t i = 0; i < attributeCount; ++i)
            if (attributes[i].name == attributeName) return &attributes[i].value;
        return nullptr;
    }
};

struct EndTag {
    int depth = 0;  // stack index of the element being closed
};

// Receives the events of one scan, synchronously and in document order.
class TagHandler {
public:
    virtual void onStartTag(const StartTag& tag) = 0;
    virtual void onEndTag(const EndTag& tag) = 0;

protected:
    ~TagHandler() = default;
};

enum class ScanResult { Completed, Failed };

class TagScanner {
public:
    // A start tag opening one more element than this fails the scan: it bounds the stack that a
    // hostile file can build.
    static constexpr std::size_t kMaxOpenElements = 65;
    // Attributes beyond this count on one tag are scanned past and dropped.
    static constexpr std::size_t kMaxAttributes = 32;

    // text must stay alive and unchanged until run returns.
    explicit TagScanner(std::string_view text) : text_(text) {}

    // Scans the whole text once. Failed only when the nesting limit is hit; running off the end
    // of the text inside a construct is Completed, with the events delivered so far.
    ScanResult run(TagHandler& handler);

private:
    const char* readAttributes(const char* p, const char* end, std::size_t& count, bool& closed);
    bool startElement(TagHandler& handler, std::string_view name, std::size_t attributeCount, bool closed,
                      std::size_t& openCount);

    std::string_view text_;
    std::array<std::string_view, kMaxOpenElements> open_{};
    std::array<TagAttribute, kMaxAttributes> attributes_{};
};

// Copy of text with the character references replaced: the five named ones and decimal or
// hexadecimal code points (written as UTF-8). Anything else is kept as written.
std::string decodeEntities(std::string_view text);

// Same as decodeEntities, writing into out (replaced), reusing its storage.
void decodeEntitiesInto(std::string_view text, std::string& out);

}  // namespace fx
