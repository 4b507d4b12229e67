/*
 * Reads hand-written settings into "Name=value" strings and ramps, and writes both back as text in
 * the same form. parseSettingsText walks the lines and gives each ramp line to parseRamp. A ramp's
 * times go through resolveRampTimes twice: parseRamp tries it without a tempo, and a ramp in beats
 * or bars needs it again once the tempo is known, before rampAt can read values from it. The lists
 * in a parsed ramp run in step, one entry a key.
 */
#include "splinterix-render/request/settings_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "headless/part_file.h"

namespace splx {

namespace {

// How the first line of a settings file that the tool wrote starts.
constexpr std::string_view kSettingsMark = "# splinterix-render settings";

// A ramp has at most this many keys: enough for any hand-made move.
constexpr std::size_t kMaxRampKeys = 1000;

std::string trim(const std::string& s) {
    // '\r' is in the set because lines are split at '\n' alone, so a file with Windows line ends
    // leaves one behind. Text of blanks alone gives an empty string.
    const std::size_t from = s.find_first_not_of(" \t\r");
    if (from == std::string::npos) return {};
    return s.substr(from, s.find_last_not_of(" \t\r") - from + 1);
}

bool parseNumber(const std::string& text, double& value) { return parseDecimal(trim(text), value); }

// A key's value by name ("Ice", "16 Beats", "on"): what starts like a number and holds no space
// is a number or a mistake ("0x10", "1e999"), never a name.
bool isValueName(const std::string& text) {
    // A key is split at its first ':', so "1:2:3" arrives here as "2:3" and is refused.
    if (text.empty() || text.find_first_of(":,") != std::string::npos) return false;
    const bool numberLike =
        (text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '+' || text[0] == '.';
    return !numberLike || text.find(' ') != std::string::npos;
}

}  // namespace

// The shortest text that reads back as the same number, so that a saved ramp moves as it did.
std::string shortNumber(double v) {
    char text[40];
    // 17 significant digits are enough for any finite double, so the last round reads back exactly
    // if no shorter one did. %g drops trailing zeros: 0.1 is already "0.1" at 9 digits, while 1/3
    // needs 16.
    for (int digits = 9; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

bool parseRamp(const std::string& text, Ramp& ramp, std::string& error) {
    // Starts afresh, so that a ramp passed in twice keeps no keys of the first text.
    ramp = Ramp{};
    const std::size_t eq = text.find('=');
    ramp.name = trim(text.substr(0, eq));
    const auto bad = [&](const std::string& why) {
        error = "a ramp is \"NAME=T:V,T:V,...\" (seconds:value); \"" + text + "\" " + why;
        return false;
    };
    if (eq == std::string::npos || ramp.name.empty()) return bad("names no parameter");
    std::string rest = text.substr(eq + 1);
    std::size_t from = 0;
    // "<=" gives one more round when the text is empty or ends in a comma. That round's key is
    // empty and is refused, so "X=" and "X=0:1," both fail, and a ramp that parses has at least
    // one key, as rampAt needs.
    while (from <= rest.size()) {
        std::size_t comma = rest.find(',', from);
        if (comma == std::string::npos) comma = rest.size();
        std::string key = trim(rest.substr(from, comma - from));
        // The mark comes off before the split at the colon, so "2:Ice hold" leaves the value
        // "Ice". The key is trimmed by now, so " hold" can only follow other text.
        const bool held = key.size() > 5 && key.compare(key.size() - 5, 5, " hold") == 0;
        if (held) key = trim(key.substr(0, key.size() - 5));
        const std::size_t colon = key.find(':');
        TimeValue t;
        double v = 0;
        const std::string value = colon == std::string::npos ? "" : trim(key.substr(colon + 1));
        if (colon == std::string::npos || !parseTimeValue(trim(key.substr(0, colon)), t) ||
            !(parseNumber(value, v) || isValueName(value)))
            return bad("has the key \"" + key + "\"");
        if (ramp.keys.size() >= kMaxRampKeys) return bad("has more than 1000 keys");
        // The time goes in as a bare amount, 4 for "4b", until resolveRampTimes writes the seconds
        // over it. NaN marks a value given by name, whose text is kept in valueTexts.
        ramp.keys.emplace_back(t.amount, parseNumber(value, v) ? v : std::nan(""));
        ramp.held.push_back(held);
        ramp.valueTexts.push_back(value);
        ramp.times.push_back(t);
        from = comma + 1;
    }
    std::string ignored;
    // With a tempo of 0, a key in beats or bars fails for want of a tempo, which is no mistake
    // yet, so only the order message refuses the ramp. The test goes by the wording: this text and
    // the one in resolveRampTimes must change together.
    if (!resolveRampTimes(ramp, 0, ignored) && ignored.find("out of time order") != std::string::npos)
        return bad("has keys out of time order");
    return true;
}

bool resolveRampTimes(Ramp& ramp, double bpm, std::string& error, double downbeat) {
    // Each conversion starts from the time as given, not from the last result, so running it again
    // with another tempo is correct: "4b" is 2 s at 120 bpm and 4 s at 60.
    for (std::size_t i = 0; i < ramp.keys.size() && i < ramp.times.size(); ++i)
        if (!beatTimeInSeconds(ramp.times[i], bpm, downbeat, ramp.keys[i].first)) {
            error = "the ramp of " + ramp.name + " has a key at " + timeText(ramp.times[i]) +
                    ", which counts the tempo's beats: give --bpm";
            return false;
        }
    // Checked in seconds because units may be mixed: at 120 bpm "3:0, 4b:1" runs from 3 s back to
    // 2 s and is refused. Equal times are refused too, which keeps the division in rampAt from
    // having a zero gap.
    for (std::size_t i = 1; i < ramp.keys.size(); ++i)
        if (ramp.keys[i].first <= ramp.keys[i - 1].first) {
            error = "the ramp of " + ramp.name + " has keys out of time order";
            return false;
        }
    return true;
}

double rampAt(const Ramp& ramp, double seconds) {
    const auto& k = ramp.keys;
    // Needs at least one key, in time order. Once both ends have returned, the search below lands
    // strictly inside the list, so both `next` and the key before it exist.
    if (seconds <= k.front().first) return k.front().second;
    if (seconds >= k.back().first) return k.back().second;
    const auto next =
        std::upper_bound(k.begin(), k.end(), seconds,
                         [](double t, const std::pair<double, double>& key) { return t < key.first; });
    const auto prev = next - 1;
    const std::size_t at = std::size_t(prev - k.begin());
    // A time exactly on a key counts as after it, so a held value gives way at the very moment of
    // the next key.
    if (at < ramp.held.size() && ramp.held[at]) return prev->second;
    // With keys 0:0.3 and 2:1.5, 0.5 s gives f = 0.25 and the value 0.3 + 1.2 * 0.25 = 0.6.
    const double f = (seconds - prev->first) / (next->first - prev->first);
    return prev->second + (next->second - prev->second) * f;
}

Setting Setting::of(std::string_view text, std::string origin) {
    // Without '=' the whole text becomes the name and the value stays empty. Spaces are kept on
    // both sides.
    const std::size_t eq = text.find('=');
    Setting s;
    s.name = std::string(text.substr(0, eq));
    s.value = eq == std::string_view::npos ? std::string() : std::string(text.substr(eq + 1));
    s.origin = std::move(origin);
    return s;
}

bool parseSettingsText(const std::string& text, const std::string& fileName,
                       std::vector<std::string>& settings, std::vector<Ramp>& ramps, std::string& error,
                       std::vector<std::string>* settingOrigins, std::vector<bool>* rampOrder,
                       std::vector<std::pair<int, std::string>>* options) {
    // Editors on Windows start UTF-8 files with a byte-order mark; it is no part of the first name.
    std::size_t from = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // The count goes up in the loop's header, so lines skipped with `continue` are counted too and
    // messages name the true line.
    for (int line = 1; from < text.size(); ++line) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(from, end - from);
        from = end + 1;
        // A line starting with '#' is a comment, and so is " # ..." after a value; "#1B1464"
        // is a colour.
        const std::size_t first = content.find_first_not_of(" \t");
        if (first != std::string::npos && content[first] == '#') continue;
        // Looks at every " #" in turn, since the first may begin a colour: "Color A = #1B1464 #
        // dark" passes over the colour and is cut before "# dark".
        for (std::size_t hash = content.find(" #"); hash != std::string::npos;
             hash = content.find(" #", hash + 1))
            if (hash + 2 == content.size() || content[hash + 2] == ' ' || content[hash + 2] == '\t') {
                content.erase(hash);
                break;
            }
        // Looked up after the comment is cut, so an '=' inside a comment does not make the line a
        // setting. It only tells whether there is one; the position is found again after trimming.
        const std::size_t eq = content.find('=');
        content = trim(content);
        if (content.empty()) continue;
        const std::string origin = fileName + " line " + std::to_string(line);
        const std::string where = origin + ": ";
        // Comes before the test for '=', which a line like "--size 1280x720" would not pass.
        if (options && content.rfind("--", 0) == 0) {
            options->emplace_back(line, content);
            continue;
        }
        if (eq == std::string::npos) {
            error = where + "\"" + content + "\" is not \"Name = value\"";
            return false;
        }
        // The blank after "ramp" is part of the match, so a parameter whose name merely begins
        // with those letters is still read as a setting.
        if (content.rfind("ramp ", 0) == 0 || content.rfind("ramp\t", 0) == 0) {
            Ramp ramp;
            if (!parseRamp(trim(content.substr(5)), ramp, error)) {
                error = where + error;
                return false;
            }
            ramp.origin = origin;
            ramps.push_back(std::move(ramp));
            if (rampOrder) rampOrder->push_back(true);
            continue;
        }
        const std::size_t at = content.find('=');
        const std::string name = trim(content.substr(0, at));
        if (name.empty()) {
            error = where + "\"" + content + "\" names no parameter";
            return false;
        }
        // Only the spaces around the first '=' go: "Tone = Ice" becomes "Tone=Ice", and any later
        // '=' stays in the value.
        settings.push_back(name + "=" + trim(content.substr(at + 1)));
        if (settingOrigins) settingOrigins->push_back(origin);
        if (rampOrder) rampOrder->push_back(false);
    }
    return true;
}

bool isSettingsFile(const std::string& path) {
    std::ifstream in(utf8Path(path), std::ios::binary);
    std::string head(kSettingsMark.size(), '\0');
    in.read(head.data(), std::streamsize(head.size()));
    // A missing file or one shorter than the mark reads too few bytes and counts as not a settings
    // file.
    return in.gcount() == std::streamsize(head.size()) && head == kSettingsMark;
}

std::string settingsText(const std::vector<std::string>& settings, const std::vector<Ramp>& ramps) {
    std::string text =
        std::string(kSettingsMark) + ": \"Name = value\" as --set takes them; read with --settings\n";
    for (const std::string& s : settings) {
        const std::size_t eq = s.find('=');
        text += s.substr(0, eq) + " = " + s.substr(eq + 1) + "\n";
    }
    for (const Ramp& r : ramps) {
        text += "ramp " + r.name + " =";
        // Times are written from the keys, without a unit, and so read back as seconds: ramps in
        // beats or bars must be resolved first. A value that is still NaN is written by its name,
        // as in "0:Ice hold".
        for (std::size_t i = 0; i < r.keys.size(); ++i)
            text +=
                (i ? ", " : " ") + shortNumber(r.keys[i].first) + ":" +
                (std::isnan(r.keys[i].second) && i < r.valueTexts.size() ? r.valueTexts[i]
                                                                         : shortNumber(r.keys[i].second)) +
                (i < r.held.size() && r.held[i] ? " hold" : "");
        text += "\n";
    }
    return text;
}

}  // namespace splx
