/*
 * Checks that the effect, set to Each Slice, takes its slices from a preset named by the host's
 * preferences, and then from a path given in "Preset File". Both methods write a preset, set a
 * parameter and poll until the result matches `slices`, which holds the current expectation.
 * discovered() has to run first: chosen() builds on its documents folder and expects its slices to
 * return at the end.
 */
#include "host_core/each_slice.h"

namespace splx {
namespace {

constexpr char kHostFolder[] = "Resolume Arena";
// Spelled as UTF-8 bytes, so the path does not depend on the encoding the compiler assumes for the
// source.
constexpr char kChosenFolder[] = "Eigene Presets \xC3\x96";  // "Eigene Presets Ö"
constexpr char kChosenName[] = "Wand \xC3\x9F.xml";          // "Wand ß.xml"
const std::vector<SliceRect> kDiscoveredSlices = {{"Links", 40, 40, 280, 200},
                                                  {"Rechts", 360, 200, 600, 320}};
// Shares no rectangle with the discovered slices, so a match tells which of the two presets is in
// use.
const std::vector<SliceRect> kChosenSlices = {{"Wand", 200, 100, 440, 260}};

}  // namespace

void EachSlice::discovered() {
    documents = files_.documents();
    const std::string hostDir = files_.join(documents, kHostFolder);
    const std::string preferences = files_.join(hostDir, "Preferences");
    const std::string presets = files_.join(files_.join(hostDir, "Presets"), "Advanced Output");
    presetPath = files_.join(presets, std::string(kEachSlicePresetName) + ".xml");
    slices = kDiscoveredSlices;
    // The chain stops at the first failure, and each folder is made before the file that goes into
    // it. An empty documents path fails here, before anything is written.
    const bool written =
        !documents.empty() && files_.makeFolders(preferences) && files_.makeFolders(presets) &&
        files_.writeWholeFile(files_.join(preferences, "AdvancedOutput.xml"),
                              preferencesPointingAt(kEachSlicePresetName)) &&
        files_.writeWholeFile(presetPath, presetWithSlices(kEachSlicePresetName, kCompositionWidth,
                                                           kCompositionHeight, slices));
    c_.check(written, "the preferences file and the preset are written under Documents", documents);

    c_.check(host_.setFloat(fx_, std::uint32_t(params_.target), 1.0f), "code 8 sets Target to Each Slice");
    // A result of zero or more is the time in seconds until the match; a negative one means there
    // was none.
    const double found = poll_.until(slices, match);
    if (found >= 0) c_.note("slices found after " + fixed(found) + " s");
    c_.check(found >= 0,
             "Each Slice breaks the preset's slices, found through Documents, and leaves the rest as it was",
             match.describe());
}

void EachSlice::chosen() {
    // Kept because `slices` is about to be replaced, and the last check needs the earlier
    // expectation again.
    const std::vector<SliceRect> discoveredSlices = slices;
    chosenFolder = files_.join(documents, kChosenFolder);
    const std::string chosenPath = files_.join(chosenFolder, kChosenName);
    slices = kChosenSlices;
    const bool written = files_.makeFolders(chosenFolder) &&
                         files_.writeWholeFile(chosenPath, presetWithSlices("Wand", kCompositionWidth,
                                                                            kCompositionHeight, slices));
    // A preset that could not be written or a text that was refused counts as -1, like a poll
    // without a match, so one check covers all three.
    const double chosenAfter =
        written && host_.setText(fx_, std::uint32_t(params_.presetFile), chosenPath.c_str())
            ? poll_.until(slices, match)
            : -1.0;
    c_.check(chosenAfter >= 0, "a \"Preset File\" path with non-ASCII letters replaces the discovered slices",
             written ? match.describe() : "the preset could not be written");
    // The expectation is switched back before the text is cleared, as the poll that follows
    // compares against it. The preset from discovered() has not been removed.
    slices = discoveredSlices;
    const double cleared =
        host_.setText(fx_, std::uint32_t(params_.presetFile), "") ? poll_.until(slices, match) : -1.0;
    c_.check(cleared >= 0, "clearing \"Preset File\" brings the discovered slices back", match.describe());
}

}  // namespace splx
