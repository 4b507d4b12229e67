/*
 * Writes each control down once, as a row number paired with its descriptor, and lets the compiler
 * turn the pairs into the plain array that the plug-in's configuration hands to the host. Drawing
 * code reads a control's value by the same number, which is thus both its position in the table
 * and its key. An option control holds its names in one separated string, and the constants at the
 * end say what a chosen index means. The static_asserts compare only counts and row order:
 * wording, ranges and the order of option names must be kept in step by hand.
 */
#pragma once
// The effect's parameters: the row of every control, the table the host's controls come from, and
// what the option values mean. The row enum and the table are checked against each other when
// this header compiles, and so are the option names and their meanings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/params.h"

namespace fx {

// Row numbers of the table, in table order.
namespace row {
// Unscoped, so that a row passes without a cast as an array index or an int argument. Each value
// follows from the one before: a control put in the middle raises the numbers of those behind it,
// and its entry in kRows must go in at the same place.
enum : int {
    Target = 0,
    Slices,
    Screen,
    SliceFrom,
    SliceTo,
    NameFilter,
    GridColumns,
    GridRows,
    GridGap,
    PresetFile,
    ReloadSlices,
    ImpactX,
    ImpactY,
    Seed,
    NewPatternOnHit,
    Break,
    Hit,
    BreakTime,
    HitOnBeat,
    HitOnClipStart,
    Shake,
    RadialCracks,
    // The 0 to 1 control is stretched to a ring growth of 1.25 to 2.85 before the shader sees it;
    // the default 0.45 gives 1.97.
    RingSpacing,
    RingDensity,
    Irregularity,
    CrackWidth,
    CrackBrightness,
    CenterSize,
    Hairlines,
    Shift,
    Rotate,
    Zoom,
    Chromatic,
    // At its default of 0 explodeCanMove is false, so drawFrame picks the program without the
    // explode code.
    Explode,
    Tone,
    ColorA,
    ColorB,
    Contrast,
    Grain,
    FxOpacity,
    // Must stay last: as the value after FxOpacity it is the number of controls, 40 here, and it
    // sizes the table.
    Count
};
}  // namespace row

inline constexpr int kParamRowCount = row::Count;

namespace detail {

// Carries the row number only for the check below; descriptors() drops it, and from then on
// position alone identifies a control.
struct RowEntry {
    int row;
    ParamDescriptor descriptor;
};

using K = ParamKind;

// clang-format off
inline constexpr RowEntry kRows[] = {
    {row::Target,          {"Target",             K::Option,   0,    0,    0,   "Mode",   "Whole Frame|Each Slice", 0,
                            "one break over the frame, or one per slice"}},
    {row::Slices,          {"Slices",             K::Option,   0,    0,    0,   "Slices", "Advanced Output|Grid|Full Frame", 0,
                            "where \"Each Slice\" takes its outlines from"}},
    {row::Screen,          {"Screen",             K::Option,   0,    0,    0,   "Slices", "All|1|2|3|4|5|6|7|8|9|10|11|12", 0,
                            "only the slices of this screen"}},
    {row::SliceFrom,       {"Slice From",         K::Integer,  0,    0,    512, "Slices", "", 0,
                            "first slice to break, counted among those that pass the filters"}},
    {row::SliceTo,         {"Slice To",           K::Integer,  0,    0,    512, "Slices", "", 0,
                            "last slice to break (0: no limit)"}},
    {row::NameFilter,      {"Name Filter",        K::Text,     0,    0,    0,   "Slices", "", 0,
                            "only slices whose name contains one of the words (separated by `,` or `;`), in any case"}},
    {row::GridColumns,     {"Grid Columns",       K::Integer,  4,    1,    64,  "Slices", "", 0,
                            "columns of the \"Grid\" cells"}},
    {row::GridRows,        {"Grid Rows",          K::Integer,  2,    1,    64,  "Slices", "", 0,
                            "rows of the \"Grid\" cells"}},
    {row::GridGap,         {"Grid Gap",           K::Standard, 0,    0,    200, "Slices", "", 0,
                            "gap between and around grid cells, in pixels", ParamUnit::Pixels}},
    {row::PresetFile,      {"Preset File",        K::File,     0,    0,    0,   "Slices", "xml", 0,
                            "a screen-setup file to use instead of finding one"}},
    {row::ReloadSlices,    {"Reload Slices",      K::Event,    0,    0,    0,   "Slices", "", 0,
                            "reads the slice file again now"}},
    {row::ImpactX,         {"Impact X",           K::Standard, 0.05f, -1,  1,   "Impact", "", 0,
                            "impact point across the frame or slice (−1 left, 1 right)"}},
    {row::ImpactY,         {"Impact Y",           K::Standard, 0.25f, -1,  1,   "Impact", "", 0,
                            "impact point up and down"}},
    {row::Seed,            {"Seed",               K::Integer,  7,    0,    999, "Impact", "", 0,
                            "the crack pattern"}},
    {row::NewPatternOnHit, {"New Pattern On Hit", K::Boolean,  1,    0,    0,   "Impact", "", 0,
                            "every hit makes a new pattern"}},
    {row::Break,           {"Break",              K::Standard, 1,    0,    1,   "Break",  "", 0,
                            "how far the break reaches"}},
    {row::Hit,             {"Hit",                K::Event,    0,    0,    0,   "Break",  "", 0,
                            "starts a new break"}},
    {row::BreakTime,       {"Break Time",         K::Standard, 0.35f, 0.03f, 3, "Break",  "", 0,
                            "seconds the break takes to run out"}},
    {row::HitOnBeat,       {"Hit On Beat",        K::Option,   0,    0,    0,   "Break",  "Off|16 Beats|8 Beats|4 Beats|2 Beats|1 Beat", 0,
                            "hits from the host's tempo"}},
    {row::HitOnClipStart,  {"Hit On Clip Start",  K::Boolean,  1,    0,    0,   "Break",  "", 0,
                            "a hit when the clip starts"}},
    {row::Shake,           {"Shake",              K::Standard, 0.5f, 0,    1,   "Break",  "", 0,
                            "shake after a hit and with the bass"}},
    {row::RadialCracks,    {"Radial Cracks",      K::Integer,  18,   4,    48,  "Cracks", "", 0,
                            "cracks running out from the impact"}},
    {row::RingSpacing,     {"Ring Spacing",       K::Standard, 0.45f, 0,   1,   "Cracks", "", 0,
                            "distance between the ring cracks"}},
    {row::RingDensity,     {"Ring Density",       K::Standard, 0.7f, 0,    1,   "Cracks", "", 0,
                            "how many ring cracks there are"}},
    {row::Irregularity,    {"Irregularity",       K::Standard, 0.75f, 0,   1,   "Cracks", "", 0,
                            "how uneven the pattern is"}},
    {row::CrackWidth,      {"Crack Width",        K::Standard, 1.6f, 0.3f, 8,   "Cracks", "", 0,
                            "in pixels", ParamUnit::Pixels}},
    {row::CrackBrightness, {"Crack Brightness",   K::Standard, 1,    0,    2,   "Cracks", "", 0,
                            ""}},
    {row::CenterSize,      {"Center Size",        K::Standard, 0.06f, 0.01f, 0.3f, "Cracks", "", 0,
                            "size of the crushed middle"}},
    {row::Hairlines,       {"Hairlines",          K::Standard, 0.5f, 0,    1,   "Cracks", "", 0,
                            "fine cracks over the glass"}},
    {row::Shift,           {"Shift",              K::Standard, 26,   0,    200, "Shards", "", 0,
                            "how far shards move, in pixels", ParamUnit::Pixels}},
    {row::Rotate,          {"Rotate",             K::Standard, 4,    0,    30,  "Shards", "", 0,
                            "how far shards turn, in degrees"}},
    {row::Zoom,            {"Zoom",               K::Standard, 0.06f, 0,   0.5f, "Shards", "", 0,
                            "how much shards magnify"}},
    {row::Chromatic,       {"Chromatic",          K::Standard, 2,    0,    16,  "Shards", "", 0,
                            "colour split, in pixels", ParamUnit::Pixels}},
    {row::Explode,         {"Explode",            K::Standard, 0,    0,    1,   "Shards", "", 0,
                            "shards fly apart"}},
    {row::Tone,            {"Tone",               K::Option,   0,    0,    0,   "Tone",   "Original|Mono|Pink Blue|Ice|Blood|Gold|Toxic|Custom Duotone", 0,
                            "colour look; \"Custom Duotone\" uses the two colours"}},
    {row::ColorA,          {"Color A",            K::Colour,   0,    0,    0,   "Tone",   "", 0x1B1464,
                            "the darks of \"Custom Duotone\""}},
    {row::ColorB,          {"Color B",            K::Colour,   0,    0,    0,   "Tone",   "", 0xFFC8F0,
                            "the lights of \"Custom Duotone\""}},
    {row::Contrast,        {"Contrast",           K::Standard, 1.15f, 0.5f, 2.5f, "Tone", "", 0,
                            ""}},
    {row::Grain,           {"Grain",              K::Standard, 0.25f, 0,   1,   "Tone",   "", 0,
                            "film grain"}},
    {row::FxOpacity,       {"FX Opacity",         K::Standard, 1,    0,    1,   "Output", "", 0,
                            "\"Whole Frame\": fades the broken picture towards transparent (the layer disappears at 0); "
                            "\"Each Slice\": mixes the breaks over the picture"}},
};
// clang-format on

constexpr bool rowsInTableOrder() {
    // Needed before the loop, which walks just the entries that exist: with the last one missing,
    // the other 39 would still match their positions and pass.
    if (std::size(kRows) != std::size_t(row::Count)) return false;
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].row != int(i)) return false;
    return true;
}
static_assert(rowsInTableOrder(), "every row of the enum has its entry in the table, in enum order");

// Copies by position with row::Count as the limit, so it relies on the check above: surplus
// entries would be dropped here without a word, and swapped ones would put one control's
// descriptor under another's row.
constexpr std::array<ParamDescriptor, row::Count> descriptors() {
    std::array<ParamDescriptor, row::Count> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = kRows[i].descriptor;
    return table;
}

// Counts names by the separators between them: "Whole Frame|Each Slice" has one, which makes 2.
// The answer means something for option rows only; an empty text, or the "xml" of the file row,
// still gives 1.
constexpr int optionCount(int r) {
    int names = 1;
    for (char c : std::string_view(kRows[r].descriptor.text))
        if (c == kOptionSeparator) ++names;
    return names;
}

}  // namespace detail

// The parameter table: one row per control, in host order.
inline constexpr std::array<ParamDescriptor, row::Count> kParamTable = detail::descriptors();

// What the option values mean.

// "Target".
inline constexpr int kTargetEachSlice = 1;  // every other index is "Whole Frame"
// drawFrame tests for index 1 and draws the whole frame for anything else, so without this check a
// third name would go unnoticed there.
static_assert(detail::optionCount(row::Target) == 2);

// "Hit On Beat": beats per hit of options 1 to 5 ("16 Beats" ... "1 Beat"); 0 is "Off", and
// options beyond the list count as "Off" too.
inline constexpr double kBeatDivisions[] = {16.0, 8.0, 4.0, 2.0, 1.0};
inline constexpr int kBeatOptionCount = int(std::size(kBeatDivisions));
// The 1 is for "Off", which has no division: 1 + 5 makes the 6 names. Option n belongs to entry n
// - 1, so "4 Beats", option 3, is entry 2. Names and divisions must keep the same order, which
// this does not check.
static_assert(detail::optionCount(row::HitOnBeat) == 1 + kBeatOptionCount);

// "Tone": option 0 keeps the picture's colours, options 1 to 6 are fixed two-colour looks, and the
// last ("Custom Duotone") uses the two colour controls as set.
struct ToneLook {
    std::uint32_t dark;   // colour A, 0xRRGGBB
    std::uint32_t light;  // colour B
};
// In the order of the names in the Tone row, without "Original" and "Custom Duotone". The Pink
// Blue pair equals the defaults of Color A and Color B; change one place alone and the two no
// longer agree.
inline constexpr ToneLook kToneLooks[] = {
    {0x000000, 0xFFFFFF},  // Mono
    {0x1B1464, 0xFFC8F0},  // Pink Blue
    {0x04123A, 0xD9F6FF},  // Ice
    {0x120000, 0xFF3B30},  // Blood
    {0x1A0F00, 0xFFD76A},  // Gold
    {0x02140A, 0xB6FF3C},  // Toxic
};
// The option number of entry 0, subtracted to get an index: "Ice" is option 3 and finds its
// colours at 3 - 1 = 2.
inline constexpr int kFirstLook = 1;
// With 6 looks counted from option 1, the last one's option number equals the array size; this
// holds only while kFirstLook is 1.
inline constexpr int kLastLook = int(std::size(kToneLooks));
// 6 + 2 = 8 names, options 0 to 7. One less than this is the limit the tone option is clamped to,
// and also the index of "Custom Duotone".
inline constexpr int kToneLookCount = kLastLook + 2;  // "Original" ... "Custom Duotone"
static_assert(detail::optionCount(row::Tone) == kToneLookCount);

}  // namespace fx
