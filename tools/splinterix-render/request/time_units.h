#pragma once
// Times and lengths as a VJ gives them: seconds ("12", "12s"), beats ("4b", "4beats") or bars
// ("2bar", "2bars") at the render's tempo, four beats to a bar as the host's bar phase counts.

#include <string>
#include <string_view>
#include "splinterix-render/media/numbers.h"

namespace splx {

struct TimeValue {
    enum class Unit { Seconds, Beats, Bars };
    double amount = 0;  // 0 or more
    Unit unit = Unit::Seconds;
};

// False for anything but a finite number of 0 or more with one of the units above.
bool parseTimeValue(std::string_view text, TimeValue& value);

// The value in seconds at bpm; false when it counts beats or bars and no tempo (0) is given.
bool timeInSeconds(const TimeValue& value, double bpm, double& seconds);

// A moment in seconds at bpm: beats and bars count from the first downbeat, at `downbeat`
// seconds; seconds are seconds. False as timeInSeconds.
bool beatTimeInSeconds(const TimeValue& value, double bpm, double downbeat, double& seconds);

// "4 beats", "2 bars" or "1.5 s", for messages.
std::string timeText(const TimeValue& value);

}  // namespace splx
