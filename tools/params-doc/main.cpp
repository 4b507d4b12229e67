// splinterix-params-doc: the README's parameter table, made from the effect's parameter table.
// Usage: splinterix-params-doc               prints the table (Markdown)
//        splinterix-params-doc --check FILE  fails when FILE's table differs from it
//        splinterix-params-doc --write FILE  puts it into FILE
//        splinterix-params-doc --note NAME   prints what the parameter NAME does (scripts/gallery.sh)
// The table in FILE sits between the lines "<!-- parameters: begin -->" and
// "<!-- parameters: end -->".
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "effect/splinterix_params.h"

namespace {

// Both markers carry their newline, so the table starts right after kBegin and stops where kEnd
// starts. A marker line that ends in \r\n does not match.
constexpr std::string_view kBegin = "<!-- parameters: begin -->\n";
constexpr std::string_view kEnd = "<!-- parameters: end -->\n";

// The switch has no default, so a compiler can warn when a new kind is left out; a value outside
// the list gives an empty cell.
const char* kindText(fx::ParamKind kind) {
    switch (kind) {
    case fx::ParamKind::Standard: return "number";
    case fx::ParamKind::Integer: return "whole number";
    case fx::ParamKind::Boolean: return "on/off";
    case fx::ParamKind::Option: return "choice";
    case fx::ParamKind::Event: return "button";
    case fx::ParamKind::Text: return "text";
    case fx::ParamKind::Colour: return "colour";
    case fx::ParamKind::File: return "file";
    }
    return "";
}

// A number as the documentation writes it: shortest form, a true minus sign.
std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    std::string out = text;
    // %g writes an ASCII hyphen. Only a leading one is replaced, so the hyphen in an exponent such
    // as 1e-05 stays.
    if (!out.empty() && out[0] == '-') out.replace(0, 1, "\u2212");
    return out;
}

// Steps past `index` separators, then takes the text up to the next one or, for the last choice,
// to the end. Of three choices A, B and C, index 1 skips A and returns B; an index past the last
// returns "".
std::string optionName(const char* options, int index) {
    std::string_view rest = options;
    for (int i = 0; i < index; ++i) {
        const std::size_t bar = rest.find(fx::kOptionSeparator);
        if (bar == std::string_view::npos) return "";
        rest.remove_prefix(bar + 1);
    }
    return std::string(rest.substr(0, rest.find(fx::kOptionSeparator)));
}

// Builds one row per entry, in the order of kParamTable. Printing, --check and --write share this
// one string, so what --write puts in is what --check expects.
std::string table() {
    std::ostringstream out;
    out << "| Name | Kind | Default | Range or choices | Group | What it does |\n"
        << "|---|---|---|---|---|---|\n";
    for (const fx::ParamDescriptor& d : fx::kParamTable) {
        // byDefault and range stay empty for kinds that have nothing to show there; a button
        // leaves both blank.
        std::string kind = kindText(d.kind), byDefault, range;
        switch (d.kind) {
        case fx::ParamKind::Standard:
        case fx::ParamKind::Integer:
            byDefault = number(d.defaultValue);
            range = number(d.minValue) + " \u2026 " + number(d.maxValue);
            break;
        case fx::ParamKind::Boolean: byDefault = d.defaultValue > 0.5f ? "on" : "off"; break;
        case fx::ParamKind::Option:
            // A choice's default is its index held as a float, so it is rounded to a whole number
            // before the name is looked up.
            byDefault = optionName(d.text, fx::roundHalfAway(d.defaultValue));
            for (char c : std::string_view(d.text))
                range += c == fx::kOptionSeparator ? std::string(", ") : std::string(1, c);
            break;
        case fx::ParamKind::Event: break;
        case fx::ParamKind::Text: byDefault = d.text[0] ? d.text : "(empty)"; break;
        case fx::ParamKind::Colour: {
            // Eight bytes hold "#", six digits and the terminator. The mask keeps it to six
            // digits: 0xFF336699 prints as #336699.
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%06X", unsigned(d.defaultColour & 0xFFFFFF));
            byDefault = hex;
            break;
        }
        case fx::ParamKind::File:
            kind += std::string(" (.") + d.text + ")";
            byDefault = "(empty)";
            range = "a path";
            break;
        }
        // An empty cell still writes its bar, so each row keeps the six columns of the heading.
        for (const std::string& cell :
             {std::string(d.name), kind, byDefault, range, std::string(d.group), std::string(d.note)})
            out << (cell.empty() ? "| " : "| " + cell + " ");
        out << "|\n";
    }
    return out.str();
}

// Binary mode keeps the line ends as they are, so --write changes nothing outside the table. An
// empty file still counts as read: inserting nothing sets the fail bit of `all`, not of `in`.
bool readFile(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return bool(in);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fresh = table();
    if (argc == 1) {
        std::fputs(fresh.c_str(), stdout);
        return 0;
    }
    const std::string_view mode = argv[1];
    // Wrong usage exits with 2, which a script can tell from the 1 of a stale table or a failed
    // read or write.
    if (argc != 3 || (mode != "--check" && mode != "--write" && mode != "--note")) {
        std::fprintf(stderr, "usage: splinterix-params-doc [--check FILE | --write FILE | --note NAME]\n");
        return 2;
    }
    if (mode == "--note") {
        // The name must match exactly, case included. A negative result from printf means the
        // output failed, and becomes exit status 1.
        for (const fx::ParamDescriptor& d : fx::kParamTable)
            if (argv[2] == std::string_view(d.name)) return std::printf("%s\n", d.note) < 0 ? 1 : 0;
        std::fprintf(stderr, "splinterix-params-doc: no parameter is named \"%s\"\n", argv[2]);
        return 1;
    }
    std::string text;
    if (!readFile(argv[2], text)) {
        std::fprintf(stderr, "splinterix-params-doc: cannot read %s\n", argv[2]);
        return 1;
    }
    const std::size_t begin = text.find(kBegin);
    // The end marker is sought only after the begin marker. When begin is missing, npos is passed
    // on, so the one test below covers both.
    const std::size_t end = begin == std::string::npos ? begin : text.find(kEnd, begin);
    if (end == std::string::npos) {
        std::fprintf(stderr, "splinterix-params-doc: %s has no \"%.*s\" ... \"%.*s\" lines\n", argv[2],
                     int(kBegin.size() - 1), kBegin.data(), int(kEnd.size() - 1), kEnd.data());
        return 1;
    }
    const std::size_t from = begin + kBegin.size();
    if (mode == "--check") {
        // Compares byte for byte, so a difference in spacing alone makes the table stale.
        if (text.compare(from, end - from, fresh) == 0) return 0;
        std::fprintf(stderr,
                     "splinterix-params-doc: the parameter table in %s is stale; "
                     "run splinterix-params-doc --write %s\n",
                     argv[2], argv[2]);
        return 1;
    }
    // Replaces only what lies between the markers. They stay in the file, so a later run finds
    // them again.
    text.replace(from, end - from, fresh);
    // Written beside the file and renamed over it, so FILE is never left cut short.
    const std::string part = std::string(argv[2]) + ".params-doc.part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the last buffered bytes, so a full disk may show only here; fail() must be
    // asked after it.
    out.close();
    std::error_code renamed;
    if (!out.fail()) std::filesystem::rename(part, argv[2], renamed);
    if (out.fail() || renamed) {
        // A second error code, so that a failed clean-up neither throws nor hides the message
        // about FILE.
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        std::fprintf(stderr, "splinterix-params-doc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
