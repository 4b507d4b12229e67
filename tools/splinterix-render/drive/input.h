#pragma once
// The picture or video under the effect, read as a player shows it.

#include <string>
#include <vector>

#include "headless/host.h"
#include "splinterix-render/media/media.h"
#include "splinterix-render/plan/plan.h"

namespace splx {

struct Source {
    InputInfo::Kind kind = InputInfo::TestPicture;
    std::string path;
    Image picture;  // a still's pixels (TestPicture: made once the size is planned)
    MediaInfo info;
    VideoReader video;
    bool heldNoted = false;                 // the note that a short video's last frame is held was said
    bool damageNoted = false;               // the warning that the video is damaged was said (or not needed)
    std::vector<std::string> inputOptions;  // an image sequence's format, rate and first number

    InputInfo plannable() const;
};

// Opens o.input (nothing for the test picture). False with a message.
// "-" is a stream on standard input (read once, as a video); a name with %d or %04d an image
// sequence played at inputFps (0: 30).
bool openSource(const std::string& path, Source& source, std::string& error, double inputFps = 0);

// Says once, when `damage` (the decoder's complaint) is not empty, that the input is damaged and
// is rendered as it decodes.
void warnDamaged(Source& source, const std::string& damage);

// Straight colour (as PNG, ProRes 4444 and ffmpeg's RGBA hold it) into the premultiplied colour
// the plug-in takes as its input.
void premultiply(Image& image);

// Reads this process's standard input to its end and throws it away (stopping when interrupted):
// a stream longer than the render is let run out, so the program writing it ends as it would at
// the stream's end, not on a broken pipe.
void drainStandardInput();

// Whether an input name is a sequence of pictures (a name with %d, not itself a file).
bool isSequenceInput(const std::string& path);
// The pictures a sequence input reads: from its first (numbered 0 to 4) to the last before a
// missing number, and that missing one, which it would read were it there.
std::vector<std::string> sequencePictures(const std::string& path);

// A readable regular file, or a message saying why not.
bool checkReadable(const std::string& path, std::string& error);

// Places a picture or video of another shape than the frame as --fit says, with a note; the test
// picture is made to the frame's size and is left alone.
void placeSource(Source& source, int width, int height, Fit fit);

}  // namespace splx
