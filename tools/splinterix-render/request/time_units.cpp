/*
 * Reads typed times into an amount and a unit, and turns them into seconds separately, because the
 * tempo may be known only later. beatTimeInSeconds builds on timeInSeconds and adds the downbeat,
 * for moments rather than lengths.
 */
#include "splinterix-render/request/time_units.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "splinterix-render/request/settings_file.h"

namespace splx {

namespace {

struct UnitName {
    const char* suffix;
    TimeValue::Unit unit;
};
// Suffixes must match exactly, in lower case; the empty one makes a bare number seconds.
constexpr UnitName kUnits[] = {
    {"", TimeValue::Unit::Seconds},   {"s", TimeValue::Unit::Seconds},   {"b", TimeValue::Unit::Beats},
    {"beat", TimeValue::Unit::Beats}, {"beats", TimeValue::Unit::Beats}, {"bar", TimeValue::Unit::Bars},
    {"bars", TimeValue::Unit::Bars},
};

}  // namespace

bool parseTimeValue(std::string_view text, TimeValue& value) {
    // Spaces around the time are no part of it: "--hit '0.5, 2'" as typed.
    const std::size_t first = text.find_first_not_of(" \t");
    text = first == std::string_view::npos ? std::string_view{} : text.substr(first);
    // For blank text the search gives npos, and adding 1 wraps to 0, so the text stays empty and
    // is refused below.
    text = text.substr(0, text.find_last_not_of(" \t") + 1);
    // 'e' and 'E' count as part of the number, so "1e3s" splits into "1e3" and "s".
    const std::size_t unitAt = text.find_first_not_of("0123456789.eE+-");
    std::string_view number = text.substr(0, unitAt);
    std::string_view suffix = unitAt == std::string_view::npos ? std::string_view{} : text.substr(unitAt);
    // "1e" would read as a number with a stray exponent mark: only digits before a unit's letter.
    if (!suffix.empty() && !number.empty() && (number.back() == 'e' || number.back() == 'E')) return false;
    // strtod needs a terminating zero, which a string_view does not promise. It must also use up
    // all the characters: "1-2" stops after the 1 and is refused, and "1e999" overflows to
    // infinity and is refused as well.
    const std::string digits(number);
    char* end = nullptr;
    const double amount = std::strtod(digits.c_str(), &end);
    if (digits.empty() || end != digits.c_str() + digits.size() || !std::isfinite(amount) || amount < 0)
        return false;
    for (const UnitName& u : kUnits)
        if (suffix == u.suffix) {
            value = TimeValue{amount, u.unit};
            return true;
        }
    return false;
}

bool timeInSeconds(const TimeValue& value, double bpm, double& seconds) {
    switch (value.unit) {
    case TimeValue::Unit::Seconds: seconds = value.amount; return true;
    // At 120 bpm 4 beats are 4 * 60 / 120 = 2 s, and so is one bar. Without a tempo the result is
    // 0 and the call fails, with no division by zero.
    case TimeValue::Unit::Beats: seconds = bpm > 0 ? value.amount * 60.0 / bpm : 0; return bpm > 0;
    case TimeValue::Unit::Bars: seconds = bpm > 0 ? value.amount * 240.0 / bpm : 0; return bpm > 0;
    }
    return false;
}

bool beatTimeInSeconds(const TimeValue& value, double bpm, double downbeat, double& seconds) {
    if (!timeInSeconds(value, bpm, seconds)) return false;
    // At 120 bpm with the downbeat at 0.5 s, "4b" is 2.5 s, while "2s" stays 2 s.
    if (value.unit != TimeValue::Unit::Seconds) seconds += downbeat;
    return true;
}

std::string timeText(const TimeValue& value) {
    char text[48];
    const char* unit = value.unit == TimeValue::Unit::Seconds ? " s"
                       : value.unit == TimeValue::Unit::Beats ? (value.amount == 1 ? " beat" : " beats")
                                                              : (value.amount == 1 ? " bar" : " bars");
    std::snprintf(text, sizeof text, "%.6g%s", value.amount, unit);
    return text;
}

}  // namespace splx
