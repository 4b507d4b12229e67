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
#include <utility>
#include <vector>

#include "splinterix-render/time_units.h"

namespace splx {

// A number moved linearly between keys (seconds, value), held before the first and after the last;
// a held key ("T:V hold") keeps its value until the next key.
struct Ramp {
    std::string name;
    std::vector<std::pair<double, double>> keys;  // by time, at least one
    std::vector<bool> held;                       // one a key
    // Key times as given (seconds, beats or bars); beats and bars are turned into seconds once the
    // tempo is known (resolveRampTimes).
    std::vector<TimeValue> times;
};

// "NAME=T:V,T:V hold,..." (the --ramp form), times in seconds, beats or bars. False with a message.
bool parseRamp(const std::string& text, Ramp& ramp, std::string& error);
// Key times in beats or bars into seconds at bpm, then their order checked. False with a message.
bool resolveRampTimes(Ramp& ramp, double bpm, std::string& error);
// The ramp's value at a time.
double rampAt(const Ramp& ramp, double seconds);

// A settings file's text into "Name=value" settings and ramps, in order. False with a message
// that names the line.
// Lines that start with "--" are the render's options ("--size 1280x720"): they go, with their
// line numbers, into `options`; without it they are refused.
bool parseSettingsText(const std::string& text, const std::string& fileName,
                       std::vector<std::string>& settings, std::vector<Ramp>& ramps, std::string& error,
                       std::vector<std::pair<int, std::string>>* options = nullptr);
// The text of a settings file that gives these settings and ramps.
std::string settingsText(const std::vector<std::string>& settings, const std::vector<Ramp>& ramps);

}  // namespace splx
