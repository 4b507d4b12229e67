#pragma once
// Parameter values in a file a person writes by hand, with the names and units of --set:
//
//   # the look for the second chorus
//   Tone = Ice
//   Shift = 40
//   ramp Break Time = 0:0.3, 2:1.5
//
// One "Name = value" a line; "ramp Name = T:V, T:V, ..." moves a number between keys (seconds);
// '#' starts a comment; blank lines are skipped.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "splinterix-render/media/numbers.h"
#include "splinterix-render/request/time_units.h"

namespace splx {

// One value of the effect as given: its parameter's name and its value as typed (either side of
// the first '='), and where it was given.
struct Setting {
    std::string name, value;
    std::string origin;  // "--set \"Tone=Ice\"" or "look.txt line 3"

    // Splits "Name=value" at its first '='.
    static Setting of(std::string_view text, std::string origin);
    // "Name=value", as given.
    std::string text() const { return name + "=" + value; }
};

// A number moved linearly between keys (seconds, value), held before the first and after the last;
// a held key ("T:V hold") keeps its value until the next key.
struct Ramp {
    std::string name;
    // By time, at least one. A key given by name (a choice, on/off) holds NaN until the
    // parameter's table turns its name into the value sent (resolveRamps).
    std::vector<std::pair<double, double>> keys;
    std::vector<bool> held;               // one a key
    std::vector<std::string> valueTexts;  // each key's value as given: "0.5", "Ice", "16 Beats"
    // Key times as given (seconds, beats or bars); beats and bars are turned into seconds once the
    // tempo is known (resolveRampTimes).
    std::vector<TimeValue> times;
    std::string origin;  // where it was given: "--ramp \"...\"" or "look.txt line 3"
};

// "NAME=T:V,T:V hold,..." (the --ramp form), times in seconds, beats or bars; V a number or a
// name (of a choice, or on/off). A value that starts like a number and holds no space must be one
// ("0x10" is refused; "16 Beats" is a name). False with a message.
bool parseRamp(const std::string& text, Ramp& ramp, std::string& error);
// Key times in beats or bars into seconds at bpm, counted from the first downbeat at `downbeat`
// seconds, then their order checked. False with a message.
bool resolveRampTimes(Ramp& ramp, double bpm, std::string& error, double downbeat = 0);
// The ramp's value at a time.
double rampAt(const Ramp& ramp, double seconds);

// A settings file's text into "Name=value" settings and ramps, in order. False with a message
// that names the line. A UTF-8 byte-order mark at the start is skipped. Each setting's line goes
// into `settingOrigins` ("look.txt line 3"), each ramp's into its origin; `rampOrder` says, for
// each value in the file's order, whether it is a ramp. Lines that start with "--" are the
// render's options ("--size 1280x720"): they go, with their line numbers, into `options`; without
// it they are refused.
bool parseSettingsText(const std::string& text, const std::string& fileName,
                       std::vector<std::string>& settings, std::vector<Ramp>& ramps, std::string& error,
                       std::vector<std::string>* settingOrigins = nullptr,
                       std::vector<bool>* rampOrder = nullptr,
                       std::vector<std::pair<int, std::string>>* options = nullptr);
// Whether the file at `path` is one --save-settings wrote: its first line says so.
bool isSettingsFile(const std::string& path);
// The text of a settings file that gives these settings and ramps; its first line marks it.
// The shortest text that reads back as the same double: saved times, rates and keys give the
// same bytes when read again.
std::string shortNumber(double v);
std::string settingsText(const std::vector<std::string>& settings, const std::vector<Ramp>& ramps);

}  // namespace splx
