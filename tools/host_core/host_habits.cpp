#include "host_core/host_habits.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>

namespace splx {

void steadySettings(FfglHost& host, void* fx, const std::vector<ParamInfo>& params) {
    for (const char* name : {"Grain", "Shake", "New Pattern On Hit"}) {
        const int i = findParam(params, name);
        if (i >= 0) host.setFloat(fx, std::uint32_t(i), 0.0f);
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// Small, so that the cases stay quick where every frame is emulated.
constexpr int kWidth = 160, kHeight = 96;
// Long enough for the shortest "Break Time" to run its course on any clock.
constexpr double kSteadySeconds = 0.25;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The plug-in's GL objects show as names the hosts here never make: programs, shaders, buffers
// and vertex arrays; textures and framebuffers count too, so that a host's own are released with
// it. The names GL hands out first are enough to see what an instance leaves behind.
int liveGLObjects() {
    int n = 0;
    for (GLuint name = 1; name <= 1024; ++name)
        n += int(glIsProgram(name)) + int(glIsShader(name)) + int(glIsBuffer(name)) +
             int(glIsVertexArray(name)) + int(glIsTexture(name)) + int(glIsFramebuffer(name));
    return n;
}

int maxDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        const int d = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
        if (d > worst) worst = d;
    }
    return worst;
}

double transparentShare(const Image& img) {
    int clear = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.at(x, y)[3] == 0) ++clear;
    return double(clear) / (double(img.width) * img.height);
}

// One host's side of a case: its own output target and input texture, the parameters as it read
// them, and its checks of every call.
class HabitHost {
public:
    HabitHost(Checks& c, const PluginEntry& plugin, const Image& picture)
        : c_(c),
          plugin_(plugin),
          host(plugin) {
        host.setInput(picture, 13, 7);
    }

    bool initialise() { return c_.check(host.initialise(), "code 34 initialises"); }
    void deinitialise() {
        c_.check(plugin_.callUInt(ffgl::kDeinitialise, 0) == ffgl::kSuccess, "code 2 deinitialises");
    }
    void query(bool askRanges) { params = host.queryParameters(askRanges); }
    // Code 34, the parameter queries and code 18: the instance, or null when a step failed.
    void* start(bool askRanges) {
        if (!initialise()) return nullptr;
        query(askRanges);
        return instantiate();
    }
    // Codes 19 and 2.
    void end(void* fx) {
        release(fx);
        deinitialise();
    }

    std::uint32_t at(const char* name) const {
        const int i = findParam(params, name);
        return i < 0 ? ffgl::kFail : std::uint32_t(i);
    }
    // Only a refusal is said: the cases set many values.
    void set(void* fx, const char* name, float value) {
        if (!host.setFloat(fx, at(name), value))
            c_.check(false, std::string("code 8 sets \"") + name + "\"", "refused " + fixed(value));
    }

    void* instantiate(int width = kWidth, int height = kHeight) {
        width_ = width;
        height_ = height;
        void* fx = host.instantiate(width, height);
        c_.check(fx != nullptr, "code 18 makes an instance");
        const auto dirty = host.checkCleanState();
        c_.check(dirty.empty(), "the GL state is clean after code 18", dirty.empty() ? "" : dirty.front());
        return fx;
    }
    void release(void* fx) {
        if (!fx) return;
        // Its own target bound, as a host that draws into it; the plug-in must leave it so.
        glBindFramebuffer(GL_FRAMEBUFFER, host.outputFramebuffer());
        glViewport(0, 0, width_, height_);
        c_.check(host.deinstantiate(fx), "code 19 releases the instance");
        const auto dirty = host.checkCleanState();
        c_.check(dirty.empty(), "the GL state is clean after code 19", dirty.empty() ? "" : dirty.front());
    }

    // A hit, then frames until the break has run its course; the picture they leave. Every frame
    // must succeed and hand back a clean state.
    Image steadyFrames(void* fx, const std::string& what) {
        host.press(fx, at("Hit"));
        FrameRun run;
        for (const auto start = Clock::now(); run.frames < 3 || secondsSince(start) < kSteadySeconds;) {
            run.frame(host, fx);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        c_.check(run.firstProblem.empty(), what + ": frames succeed and hand back a clean GL state",
                 run.firstProblem);
        return host.readOutput();
    }

    // The instance's every value as code 9 reads it (texts as their text).
    std::vector<std::string> values(void* fx) {
        std::vector<std::string> all;
        for (std::size_t i = 0; i < params.size(); ++i) {
            const auto index = std::uint32_t(i);
            const std::uint32_t type = params[i].type;
            all.push_back(type == ffgl::kTypeText || type == ffgl::kTypeFile
                              ? host.getText(fx, index)
                              : params[i].name + "=" + fixed(host.getFloat(fx, index), 5));
        }
        return all;
    }

    // The settings of a steady picture; `ranges`: whether the host asked for them.
    void steady(void* fx, bool ranges) {
        steadySettings(host, fx, params);
        set(fx, "Hit On Clip Start", 0.0f);
        set(fx, "Break Time", ranges ? 0.03f : 0.0f);
    }

    Checks& c_;
    const PluginEntry& plugin_;
    FfglHost host;
    std::vector<ParamInfo> params;

private:
    int width_ = kWidth, height_ = kHeight;
};

// The first difference of two value lists, for a check's detail.
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return std::to_string(a.size()) + " values, then " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return a[i] + " became " + b[i];
    return {};
}

// EWOCvj2: every instance initialises and deinitialises on its own, and one instance's code 2
// comes while another still draws. The one left must read and draw exactly as before.
void perInstanceSessions(Checks& c, const PluginEntry& plugin, const Image& picture) {
    HabitHost first(c, plugin, picture), second(c, plugin, picture);
    if (!first.initialise()) return;
    first.query(true);
    void* a = first.instantiate();
    if (!second.initialise()) return;
    second.query(true);
    void* b = second.instantiate();
    if (!a || !b) return;
    first.steady(a, true);
    second.steady(b, true);
    // Values of every kind off their defaults, in the units a host that asked for ranges sends.
    second.set(b, "Target", 1.0f);  // "Each Slice" on a grid: no file involved
    second.set(b, "Slices", 1.0f);
    second.set(b, "Grid Columns", 3.0f);
    second.set(b, "Grid Gap", 12.0f);
    second.set(b, "Slice From", 2.0f);
    second.set(b, "Shift", 37.0f);
    second.set(b, "Crack Width", 2.5f);
    second.set(b, "Impact X", -0.2f);
    second.set(b, "Tone", 3.0f);
    first.steadyFrames(a, "the first instance");
    const Image before = second.steadyFrames(b, "the second instance");
    const std::vector<std::string> valuesBefore = second.values(b);
    c.check(changedShare(before, picture) >= kMinChangedShare, "the second instance breaks its grid");

    first.release(a);
    first.deinitialise();

    const std::vector<std::string> valuesAfter = second.values(b);
    c.check(valuesAfter == valuesBefore,
            "after another instance's code 2, the instance left reads every value as before",
            firstDifference(valuesBefore, valuesAfter));
    const Image after = second.steadyFrames(b, "the instance left");
    c.check(maxDifference(after, before) == 0,
            "after another instance's code 2, the instance left draws as before",
            "largest channel difference " + std::to_string(maxDifference(after, before)));
    second.release(b);
    second.deinitialise();
}

// Hosts that make an instance before they initialise; an instance released and its slot reused
// at another size, which starts from the defaults again.
void instanceBeforeInitialiseAndSlotReused(Checks& c, const PluginEntry& plugin, const Image& picture) {
    HabitHost h(c, plugin, picture);
    h.query(true);
    void* fx = h.instantiate();
    if (!h.initialise() || !fx) return;
    h.steady(fx, true);
    const Image first = h.steadyFrames(fx, "an instance made before code 34");
    c.check(changedShare(first, picture) >= kMinChangedShare,
            "an instance made before code 34 draws the break");
    h.set(fx, "Shift", 150.0f);
    h.set(fx, "Tone", 2.0f);
    h.release(fx);

    const Image larger = makePicture(kWidth + 40, kHeight + 24);
    h.host.setInput(larger, 13, 7);
    void* again = h.instantiate(larger.width, larger.height);
    if (!again) return;
    std::string notDefault;
    for (std::size_t i = 0; i < h.params.size() && notDefault.empty(); ++i) {
        const ParamInfo& p = h.params[i];
        if (p.type == ffgl::kTypeText || p.type == ffgl::kTypeFile) {
            if (h.host.getText(again, std::uint32_t(i)) != p.defaultText) notDefault = p.name;
        } else if (p.type != ffgl::kTypeBuffer && p.type != ffgl::kTypeEvent &&
                   h.host.getFloat(again, std::uint32_t(i)) != p.defaultValue) {
            notDefault = p.name + " reads " + fixed(h.host.getFloat(again, std::uint32_t(i)), 4);
        }
    }
    c.check(notDefault.empty(), "an instance made after a release and a resize starts at the defaults",
            notDefault);
    h.steady(again, true);
    const Image resized = h.steadyFrames(again, "the instance at the new size");
    c.check(resized.width == larger.width && changedShare(resized, larger) >= kMinChangedShare,
            "the instance at the new size breaks the whole new picture");
    h.release(again);
    h.deinitialise();
}

// Hosts that send every parameter every frame, texts and file paths included, and events as a
// set followed by a reset on the next frame; here as fractions, the units of a host that never
// asks for ranges, so that a value read back and sent again must not drift.
void everythingResentEveryFrame(Checks& c, const PluginEntry& plugin, const Image& picture) {
    HabitHost h(c, plugin, picture);
    void* fx = h.start(false);
    if (!fx) return;
    const std::vector<std::string> before = h.values(fx);
    bool allSet = true;
    FrameRun run;
    for (int frame = 0; frame < 6; ++frame) {
        for (std::size_t i = 0; i < h.params.size(); ++i) {
            const auto index = std::uint32_t(i);
            const std::uint32_t type = h.params[i].type;
            if (type == ffgl::kTypeText || type == ffgl::kTypeFile)
                allSet &= h.host.setText(fx, index, h.host.getText(fx, index).c_str());
            else if (type == ffgl::kTypeEvent)
                allSet &= h.host.setFloat(fx, index, frame % 2 == 0 ? 1.0f : 0.0f);
            else
                allSet &= h.host.setFloat(fx, index, h.host.getFloat(fx, index));
        }
        run.frame(h.host, fx);
    }
    c.check(allSet, "every parameter re-sent every frame is taken");
    c.check(run.firstProblem.empty(),
            "frames with every parameter re-sent succeed and hand back a clean GL state", run.firstProblem);
    c.check(changedShare(h.host.readOutput(), picture) >= kMinChangedShare,
            "frames with every parameter re-sent draw the break");
    const std::vector<std::string> after = h.values(fx);
    c.check(after == before, "values re-sent as read back stay as they were", firstDifference(before, after));
    h.end(fx);
}

// Input textures as hosts hand them over: padded (as ours do), of exactly the frame's size, and
// repeating. Shards that shift and turn uncover strips along the frame's edges; the same picture
// must show whatever the texture, with nothing in those strips.
void inputTextures(Checks& c, const PluginEntry& plugin, const Image& picture) {
    HabitHost h(c, plugin, picture);
    void* fx = h.start(true);
    if (!fx) return;
    h.steady(fx, true);
    h.set(fx, "Shift", 200.0f);
    h.set(fx, "Rotate", 30.0f);
    struct Texture {
        const char* name;
        int pad;
        GLint wrap;
    };
    const Texture textures[] = {{"a padded texture", 13, GL_CLAMP_TO_EDGE},
                                {"an exact-size texture", 0, GL_CLAMP_TO_EDGE},
                                {"an exact-size repeating texture", 0, GL_REPEAT},
                                {"a padded repeating texture", 13, GL_REPEAT}};
    Image padded;
    for (const Texture& t : textures) {
        h.host.setInput(picture, t.pad, t.pad, t.wrap);
        const Image out = h.steadyFrames(fx, t.name);
        if (padded.rgba.empty()) {
            padded = out;
            c.check(transparentShare(out) > 0.01, "the strips the shards uncover are transparent",
                    "transparent share " + fixed(transparentShare(out), 4));
            continue;
        }
        const int worst = maxDifference(out, padded);
        c.check(worst <= 1, std::string(t.name) + " gives the padded texture's picture",
                "largest channel difference " + std::to_string(worst) + ", transparent share " +
                    fixed(transparentShare(out), 4) + " against " + fixed(transparentShare(padded), 4));
    }
    h.end(fx);
}

// A host that leaves its own GL error pending when it calls, and one that retries a failed frame
// into the default framebuffer.
void hostErrorsAndRetries(Checks& c, const PluginEntry& plugin, const Image& picture) {
    HabitHost h(c, plugin, picture);
    if (!h.initialise()) return;
    h.query(true);
    void* reference = h.instantiate();
    void* fx = h.instantiate();
    if (!reference || !fx) return;
    h.steady(reference, true);
    h.steady(fx, true);
    const Image expected = h.steadyFrames(reference, "the reference instance");

    // The host's error is pending before the frame that builds the programs: it must not be taken
    // for a failed build.
    const auto raise = [] { glEnable(GLenum(0x7FFF)); };  // GL_INVALID_ENUM
    raise();
    const std::uint32_t built = h.host.processFrame(fx);
    const auto dirty = h.host.checkCleanState();
    c.check(built == ffgl::kSuccess && dirty.empty(),
            "a frame called with the host's GL error pending succeeds and hands back a clean GL state",
            "code 17 answered " + std::to_string(built) + (dirty.empty() ? "" : ", " + dirty.front()));
    const Image drawn = h.steadyFrames(fx, "frames after the host's pending error");
    c.check(maxDifference(drawn, expected) == 0,
            "the host's pending GL error is not taken for the plug-in's own",
            "largest channel difference from a frame without it " +
                std::to_string(maxDifference(drawn, expected)));

    // A frame that fails (no input) leaves the host's error to the host, and changes nothing else.
    h.host.clearInput();
    raise();
    const std::uint32_t failed = h.host.processFrame(fx);
    const GLenum pending = glGetError();
    const auto afterFailure = h.host.checkCleanState();
    c.check(failed == ffgl::kFail && pending == GL_INVALID_ENUM && afterFailure.empty(),
            "a failing frame answers failure and leaves the host's pending GL error to the host",
            "code 17 answered " + std::to_string(failed) + ", pending " + std::to_string(pending) +
                (afterFailure.empty() ? "" : ", " + afterFailure.front()));

    // The retry goes to the default framebuffer; the frame after it to the host's target again.
    h.host.setInput(picture, 13, 7);
    const std::uint32_t retried = h.host.processFrameInto(fx, 0);
    const auto intoDefault = checkCleanState(0, kWidth, kHeight);
    c.check(retried == ffgl::kSuccess && intoDefault.empty(),
            "a retry into host framebuffer 0 succeeds and leaves framebuffer 0 bound and the state clean",
            "code 17 answered " + std::to_string(retried) +
                (intoDefault.empty() ? "" : ", " + intoDefault.front()));
    const Image back = h.steadyFrames(fx, "frames after the retry");
    c.check(maxDifference(back, expected) == 0,
            "after the retry the instance draws into the host's target again",
            "largest channel difference " + std::to_string(maxDifference(back, expected)));
    h.release(fx);
    h.release(reference);
    h.deinitialise();
}

// A host that never asks for ranges sends fractions; one that asks sends values in their own
// units. Both must give the same picture for the same value, and each session starts as a freshly
// loaded module does, whatever the one before it asked.
void fractionsAndRanges(Checks& c, const PluginEntry& plugin, const Image& picture) {
    Image pictures[2];
    for (int askRanges = 0; askRanges < 2; ++askRanges) {
        HabitHost h(c, plugin, picture);
        void* fx = h.start(askRanges != 0);
        if (!fx) return;
        const std::uint32_t shift = h.at("Shift");
        const char* const units = askRanges ? "in its own units" : "as a fraction";
        const float fresh = h.host.getFloat(fx, shift);
        c.check(std::abs(fresh - (askRanges ? 26.0f : 0.13f)) < 1e-4f,
                std::string("a fresh instance reads \"Shift\" ") + units, fixed(fresh, 4));
        h.steady(fx, askRanges != 0);
        h.set(fx, "Shift", askRanges ? 100.0f : 0.5f);
        c.check(h.host.display(fx, shift) == "100.00",
                std::string("\"Shift\" sent ") + units + " shows 100.00", h.host.display(fx, shift));
        pictures[askRanges] = h.steadyFrames(fx, std::string("a host that sends values ") + units);
        h.end(fx);
    }
    c.check(maxDifference(pictures[0], pictures[1]) == 0,
            "the same value as a fraction and in its units draws the same",
            "largest channel difference " + std::to_string(maxDifference(pictures[0], pictures[1])));
    HabitHost again(c, plugin, picture);
    void* fx = again.start(false);
    if (!fx) return;
    const float fresh = again.host.getFloat(fx, again.at("Shift"));
    c.check(std::abs(fresh - 0.13f) < 1e-4f,
            "after a session that asked for ranges, the next host's fractions hold", fixed(fresh, 4));
    again.end(fx);
}

// Values no control sends but a host may: beyond every range, NaN and infinities, on every kind of
// parameter. Numbers and choices are kept within their range, a value that is no number is
// refused and changes nothing, and the frame after them draws.
void valuesOutOfRange(Checks& c, const PluginEntry& plugin, const Image& picture) {
    HabitHost h(c, plugin, picture);
    void* fx = h.start(true);
    if (!fx) return;
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::string wrong;
    const auto fault = [&](const ParamInfo& p, const std::string& what) {
        if (wrong.empty()) wrong = "\"" + p.name + "\" " + what;
    };
    const std::string tooLong(5000, 'x');
    for (std::size_t i = 0; i < h.params.size(); ++i) {
        const ParamInfo& p = h.params[i];
        const auto index = std::uint32_t(i);
        if (p.type == ffgl::kTypeText || p.type == ffgl::kTypeFile) {
            // A text travels as a pointer: what a host can get wrong is a null one or a long text.
            if (!h.host.setText(fx, index, nullptr) || !h.host.getText(fx, index).empty())
                fault(p, "does not take a null text as empty");
            if (!h.host.setText(fx, index, tooLong.c_str()) ||
                h.host.getText(fx, index) != tooLong.substr(0, 4096))
                fault(p, "does not keep the first 4096 bytes of a longer text");
            h.host.setText(fx, index, p.defaultText.c_str());
            continue;
        }
        const float before = h.host.getFloat(fx, index);
        for (float x : {kNaN, kInf, -kInf}) {
            const bool taken = h.host.setFloat(fx, index, x);
            if (p.type == ffgl::kTypeBuffer) continue;  // "Audio FFT" takes its values as elements
            if (taken) fault(p, "took " + fixed(double(x)));
            if (h.host.getFloat(fx, index) != before) fault(p, "changed with " + fixed(double(x)));
        }
        if (p.type == ffgl::kTypeBuffer || p.type == ffgl::kTypeEvent) continue;
        float lowest = p.minValue, highest = p.maxValue;
        if (p.type == ffgl::kTypeOption) lowest = 0, highest = float(p.elementCount) - 1;
        for (float x : {1e9f, -1e9f}) {
            const float want = x > 0 ? highest : lowest;
            if (!h.host.setFloat(fx, index, x)) fault(p, "refused " + fixed(double(x)));
            const float got = h.host.getFloat(fx, index);
            if (got != want)
                fault(p,
                      "sent " + fixed(double(x), 0) + " reads " + fixed(got, 4) + ", not " + fixed(want, 4));
        }
        h.host.setFloat(fx, index, before);
    }
    c.check(
        wrong.empty(),
        "values beyond the range are kept within it, NaN and infinities refused, texts null or long taken",
        wrong);
    for (const char* name : {"Target", "Tone", "Slices", "Screen", "Hit On Beat"}) h.set(fx, name, 1e9f);
    h.set(fx, "Slices", 1.0f);  // the grid, which needs no file
    const Image out = h.steadyFrames(fx, "frames after values out of range");
    c.check(changedShare(out, picture) >= kMinChangedShare, "the last choices draw");
    h.end(fx);
}

}  // namespace

void runHostHabits(Checks& c, const PluginEntry& plugin, const HabitPlatform& platform) {
    struct Habit {
        const char* host;  // a host that calls so
        void (*run)(Checks&, const PluginEntry&, const Image&);
    };
    const Habit habits[] = {
        {"initialise and deinitialise per instance (EWOCvj2)", perInstanceSessions},
        {"an instance before initialise, a slot reused after a resize",
         instanceBeforeInitialiseAndSlotReused},
        {"every parameter every frame", everythingResentEveryFrame},
        {"padded, exact-size and repeating input textures", inputTextures},
        {"the host's GL error pending, a retry into framebuffer 0", hostErrorsAndRetries},
        {"values as fractions, values in their units", fractionsAndRanges},
        {"values out of range, NaN and infinities", valuesOutOfRange},
    };
    const Image picture = makePicture(kWidth, kHeight);
    for (const Habit& habit : habits) {
        c.note(std::string("host habit: ") + habit.host);
        const std::set<unsigned long> threadsBefore = platform.threads();
        const int objectsBefore = liveGLObjects();
        habit.run(c, plugin, picture);
        const int objectsAfter = liveGLObjects();
        c.check(objectsAfter == objectsBefore, "no GL object is left after the release",
                std::to_string(objectsAfter - objectsBefore) + " more than before");
        std::string survivors;
        for (unsigned long id : platform.threads())
            if (!threadsBefore.count(id)) survivors.append(" ").append(std::to_string(id));
        c.check(survivors.empty(), "no thread is left after code 2", "still running:" + survivors);
    }
}

}  // namespace splx
