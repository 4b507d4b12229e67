#pragma once
// Numbers and rates as a person types them and as ffmpeg writes and reads them: the one place
// the command line, the settings files and ffprobe's answers are read and written by.

#include <string>
#include <string_view>

namespace splx {

// A number as a person writes it: an optional sign, decimal digits with an optional point and an
// optional exponent ("40", "-0.5", ".5", "1e3"). Hex, "inf", "nan" and trailing text are refused.
bool parseDecimal(std::string_view text, double& value);

// A frame rate as a number ("25", "29.97") or an exact ratio ("30000/1001"), as a user types it
// and as ffprobe reports it; spaces around it are no part of it. False for anything else,
// a ratio over 0 ("0/0", ffprobe's unknown rate) too.
bool parseRate(std::string_view text, double& value);

// ffmpeg's rendering of a frame rate ("30", "29.97").
std::string rateText(double fps);
// A frame rate as the exact ratio it stands for ("30000/1001", "2997/100", "30"): the simplest
// fraction that gives the same double.
std::string rateRatio(double fps);
// Seconds to the microsecond, as ffmpeg's -ss and -t take them.
std::string secondsText(double seconds);

}  // namespace splx
