#pragma once
// Parameters by name, as a user types them: "Break Time=0.8", "Tone=Ice", "Color A=#1B1464".
// Built from what the plug-in answers to a host's queries (ranges included), so values are given
// in the parameters' own units.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "headless/host.h"

namespace splx {

// One value for the host to send with code 8.
struct HostValue {
    std::uint32_t hostIndex = 0;
    bool isText = false;
    float number = 0;
    std::string text;
};

class ParamNames {
public:
    explicit ParamNames(std::vector<ParamInfo> hostParams);

    // "Name=value" into the values to send (a colour gives four). Names match exactly, else
    // ignoring case. False with a message that names the valid names or choices.
    bool resolve(std::string_view assignment, std::vector<HostValue>& out, std::string& error) const;
    // The same for a name and value given apart (a Setting's).
    bool resolve(std::string_view name, std::string_view value, std::vector<HostValue>& out,
                 std::string& error) const;
    // The host index of a parameter by its exact name, -1 when absent.
    int find(std::string_view name) const;

    // The table for --list-params: one line per parameter, a colour's four components as one.
    std::string table() const;

private:
    const ParamInfo* lookup(std::string_view name, std::uint32_t& hostIndex) const;
    // Says the name is unknown and lists the names a user can set.
    std::string unknownName(std::string_view name) const;

    std::vector<ParamInfo> params_;
};

// True when a and b are the same once spaces and tabs at either end are dropped, A-Z and a-z
// comparing equal: a name or choice as a user may type it.
bool sameTypedName(std::string_view a, std::string_view b);

// Colour text "#RRGGBB" or "#RRGGBBAA" (the '#' may be left out) into 0xRRGGBBAA.
bool parseHexColour(std::string_view text, std::uint32_t& rgba);
// The host's colour components (hue, saturation, brightness; each 0..1) of 0xRRGGBB, and back.
void rgbToHsb(std::uint32_t rgb, float hsb[3]);
std::uint32_t hsbToRgb(const float hsb[3]);

}  // namespace splx
