/*
 * Checks the tag scanner by turning its callbacks into one line of text and comparing that with an
 * expected string. Most inputs sit in a table that trace() runs one by one, each with a fresh
 * handler, and even broken or cut-off markup is expected to complete. Separate tests cover the
 * attribute cap and the nesting limit, the one condition here that makes a scan fail. Entity
 * decoding is also tested directly, without a scanner.
 */
#include "slices/tag_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes every event as text: "<name d=depth p=parent [a=v ...]/>" for a start tag ("/" when
// empty), "</d>" for an end tag.
class Trace final : public fx::TagHandler {
public:
    // Grows with each event and is not cleared between runs, so a test that compares it needs a
    // new Trace.
    std::string text;

    // An element with nothing open around it reports its own name as parent, which is why the
    // tables show "<a d=0 p=a". An empty tag is followed by an end event at the same depth: <b/>
    // inside a gives "<b d=1 p=a/></1>".
    void onStartTag(const fx::StartTag& tag) override {
        text +=
            "<" + std::string(tag.name) + " d=" + std::to_string(tag.depth) + " p=" + std::string(tag.parent);
        // Values are written as delivered, without quotes or escaping: in "k=<A&>" the value is
        // "<A&" and the last '>' is the trace's own.
        for (std::size_t i = 0; i < tag.attributeCount; ++i)
            text += " " + tag.attributes[i].name + "=" + tag.attributes[i].value;
        text += tag.empty ? "/>" : ">";
    }
    // The depth alone is recorded, since an end tag closes the innermost element whatever name it
    // carries.
    void onEndTag(const fx::EndTag& tag) override { text += "</" + std::to_string(tag.depth) + ">"; }
};

// A wrong result is reported with the input, but the text is still returned, so the caller's
// comparison runs too.
std::string trace(const std::string& xml, fx::ScanResult expected = fx::ScanResult::Completed) {
    Trace t;
    EXPECT_EQ(fx::TagScanner(xml).run(t), expected) << xml;
    return t.text;
}

struct ScanCase {
    const char* what;
    const char* xml;
    const char* events;
};

// In the end-tag row, "</z>" has nothing to close and gives no event, "</a>" closes b at depth 1
// and "</b>" closes a at depth 0, so c starts at depth 0 again. In the cut-off rows the unfinished
// construct is dropped and elements still open get no end event.
const ScanCase kScanCases[] = {
    {"nesting, parent, empty element", "<a x=\"1\"><b/><c></c></a>",
     "<a d=0 p=a x=1><b d=1 p=a/></1><c d=1 p=a></1></0>"},
    {"duplicate names are all kept", "<a k=\"1\" k=\"2\"/>", "<a d=0 p=a k=1 k=2/></0>"},
    {"unquoted value and its text are dropped", "<a u=bare q=\"ok\">", "<a d=0 p=a q=ok>"},
    {"'>' inside a value, quotes of the other kind", "<a t=\"x>y\" s='say \"hi\"'>",
     "<a d=0 p=a t=x>y s=say \"hi\">"},
    {"spaces around '=', empty attribute name", "<a k = \"v\" =\"w\">", "<a d=0 p=a k=v =w>"},
    {"attribute without value is dropped", "<a flag k=\"v\">", "<a d=0 p=a k=v>"},
    {"'/' anywhere among the attributes", "<a / k=\"v\">", "<a d=0 p=a k=v/></0>"},
    {"empty name after '<'", "< k=\"v\">", "< d=0 p= k=v>"},
    {"entities are decoded in values", "<a k=\"&lt;&#65;&amp;\">", "<a d=0 p=a k=<A&>"},
    {"end tags close the innermost element whatever their name", "</z><a><b></a></b><c x=\"1\"></c y=\"2\">",
     "<a d=0 p=a><b d=1 p=a></1></0><c d=0 p=c x=1></0>"},
    {"declaration and instruction", "<?xml version=\"1.0\"?><?>x<?pi a>b ?><a/>", "<a d=0 p=a/></0>"},
    {"comment containing '>' and tags", "<!-- a > <b/> --><a/>", "<a d=0 p=a/></0>"},
    {"'<!-->' does not end the comment", "<!-->x<b/>--><a/>", "<a d=0 p=a/></0>"},
    {"doctype skipped only to its first '>'", "<!DOCTYPE d [<!ENTITY e 'x'> <b/>]><a/>",
     "<b d=0 p=b/></0><a d=0 p=a/></0>"},
    {"CDATA skipped to its first '>'; a '<' after it starts a tag", "<a><![CDATA[x>y<b/>]]></a>",
     "<a d=0 p=a><b d=1 p=a/></1></0>"},
    // Text that runs off the end inside a construct: what came before stands.
    {"ends in a quoted value", "<a><b k=\"1\"><c k=\"open", "<a d=0 p=a><b d=1 p=a k=1>"},
    {"ends after '='", "<a><b k=", "<a d=0 p=a>"},
    {"ends in an attribute list", "<a><b k=\"1\" ", "<a d=0 p=a>"},
    {"ends in a name", "<a><bcd", "<a d=0 p=a>"},
    {"ends in an end tag's name", "<a></", "<a d=0 p=a>"},
    {"ends with '<'", "<a><", "<a d=0 p=a>"},
    {"ends in a comment", "<a><!-- <b/>", "<a d=0 p=a>"},
    {"ends in an instruction", "<a><?pi <b/>", "<a d=0 p=a>"},
    {"ends in a declaration", "<a><!DOCTYPE", "<a d=0 p=a>"},
    {"comment too short to be one", "<a/><!-", "<a d=0 p=a/></0>"},
};

TEST(TagScanner, EventsForTableOfInputs) {
    for (const ScanCase& c : kScanCases) EXPECT_EQ(trace(c.xml), c.events) << c.what;
}

TEST(TagScanner, KeepsTheFirst32Attributes) {
    std::string xml = "<a";
    for (int i = 0; i < 40; ++i) xml += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    xml += "><b/></a>";
    Trace t;
    ASSERT_EQ(fx::TagScanner(xml).run(t), fx::ScanResult::Completed);
    // The '>' straight after k31=31 shows that no later attribute was delivered, which covers k33
    // to k39 as well.
    EXPECT_NE(t.text.find(" k31=31>"), std::string::npos);  // the 32nd is the last one kept
    EXPECT_EQ(t.text.find("k32"), std::string::npos);
    EXPECT_NE(t.text.find("<b d=1 p=a/></1></0>"), std::string::npos);  // scanning goes on
}

// 65 elements may be open at once, at depths 0 to 64. A 66th start tag fails the scan unless it is
// empty, as an empty one does not stay open.
TEST(TagScanner, NestingLimit) {
    std::string open65;
    for (int i = 0; i < 65; ++i) open65 += "<e>";

    Trace deep;
    EXPECT_EQ(fx::TagScanner(open65 + "<x/>").run(deep), fx::ScanResult::Completed);  // an empty 66th is fine
    EXPECT_NE(deep.text.find("<x d=65 p=e/></65>"), std::string::npos);

    Trace tooDeep;
    EXPECT_EQ(fx::TagScanner(open65 + "<x><y/>").run(tooDeep), fx::ScanResult::Failed);
    // The failing tag was still delivered; nothing after it.
    const std::string tail = "<x d=65 p=e>";
    // Without this check a shorter text would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(tooDeep.text.size(), tail.size());
    EXPECT_EQ(tooDeep.text.substr(tooDeep.text.size() - tail.size()), tail);

    // Closing elements makes room again.
    std::string balanced;
    // The limit counts open elements, not tags seen. On top of 65 open ones the first pair already
    // fails; substr(3) removes one "<e>", so each of the 200 pairs goes from 64 to 65 and back.
    for (int i = 0; i < 200; ++i) balanced += "<e></e>";
    Trace flat;
    EXPECT_EQ(fx::TagScanner(open65 + balanced).run(flat), fx::ScanResult::Failed);
    EXPECT_EQ(fx::TagScanner(open65.substr(3) + balanced).run(flat), fx::ScanResult::Completed);
}

// The expected text is a std::string because one result is a single zero byte, which a C string
// would show as empty.
struct DecodeCase {
    const char* in;
    std::string out;
};

TEST(DecodeEntities, TableOfReferences) {
    // Numeric references come out as UTF-8: 233 is 0xE9, which splits into the two bytes C3 A9. In
    // "&&lt;" the name after the first '&' is "&lt", which is unknown, so everything up to the ';'
    // stays as written and the inner reference is not decoded.
    const DecodeCase cases[] = {
        {"plain text", "plain text"},
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#233;&#x20AC;", "\xC3\xA9\xE2\x82\xAC"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"a&#x110000;b", "ab"},                // beyond Unicode: nothing
        {"&#12ab;", "\x0C"},                   // digits stop at the first non-digit
        {"&#xg;", std::string(1, '\0')},       // no digits reads as 0
        {"&foo;&;&#;&LT;", "&foo;&;&#;&LT;"},  // unknown names stay as written
        {"&amp", "&amp"},                      // no ';' at all
        {"x & y; z", "x & y; z"},
        {"&#000000065;", "A"},               // ';' is the 12th byte from '&': still a reference
        {"&#0000000065;", "&#0000000065;"},  // one byte too far: a literal '&'
        {"&&lt;", "&&lt;"},                  // the first '&' owns the ';'
        {"&lt;&", "<&"},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(fx::decodeEntities(c.in), c.out) << c.in;
}

}  // namespace
