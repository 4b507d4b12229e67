// The host's log: one line for each instance whose effect cannot be built, naming what failed,
// and nothing in a session that draws.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "headless/core_library.h"
#include "headless/offscreen_target.h"
#include "plugin/ffgl.h"
#include "plugin/fx_plugin.h"
#include "plugin/host_log.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

std::vector<std::string> gLines;
void recordLine(const char* line) { gLines.emplace_back(line); }

constexpr int kWidth = 24, kHeight = 16;

// An effect whose build is handed in: a fragment body for its one program, or a failure of its own.
class HandedInEffect : public fx::FxPlugin {
public:
    enum class Build { Program, QuietFalse, Throw };
    HandedInEffect(fx::Library& library, std::string body, Build build = Build::Program)
        : FxPlugin(library),
          body_(std::move(body)),
          build_(build) {}
    bool buildGL() override {
        if (build_ == Build::QuietFalse) return false;
        if (build_ == Build::Throw) throw std::runtime_error("no memory for the box table");
        return buildEffectProgram(program_, {"handed-in", "handed-in", "", fx::kFullscreenVertexBody, body_});
    }
    void releaseGL() override { fx::release(program_); }
    void drawFrame(const fx::FrameContext&) override {
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

private:
    std::string body_;
    Build build_;
    fx::ShaderProgram program_;
};

const char* const kBrokenBody = "out vec4 oCol;\nvoid main() { oCol = vec4(1.0) }\n";  // no ';'

class HostLogTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(gl_.load());
        gLines.clear();
        target_ = std::make_unique<OffscreenTarget>(kWidth, kHeight);
    }
    void TearDown() override { target_.reset(); }
    // Sets the effect up and draws `frames` frames; answers whether every frame showed the input.
    bool run(fx::FxPlugin& effect, int frames) {
        const ffgl::Viewport viewport{0, 0, kWidth, kHeight};
        effect.setupGL(&viewport);
        bool input = true;
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(target_->process(effect), ffgl::kSuccess);
            for (const auto& d : target_->checkCleanState()) ADD_FAILURE() << "GL state after frame: " << d;
            const auto pixels = target_->read();
            for (std::size_t p = 0; p < pixels.size(); p += 4)
                input = input && channelDiff(&pixels[p], &target_->picture().rgba[p]) <= 1;
        }
        effect.teardownGL();
        return input;
    }
    CoreLibrary core_;
    std::unique_ptr<OffscreenTarget> target_;
};

TEST_F(HostLogTest, ABrokenShaderWritesOneLinePerInstanceNamingProgramStageAndDriverLog) {
    // Without a callback the same failure writes nowhere and still shows the input.
    HandedInEffect unheard(core_.library(), kBrokenBody);
    EXPECT_TRUE(run(unheard, 2));

    core_.setLogCallback(&recordLine);
    HandedInEffect first(core_.library(), kBrokenBody), second(core_.library(), kBrokenBody);
    EXPECT_TRUE(run(first, 5));
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_TRUE(run(first, 2));  // the host set the context up again: the same failure, no new line
    EXPECT_EQ(gLines.size(), 1u);
    EXPECT_TRUE(run(second, 3));
    ASSERT_EQ(gLines.size(), 2u);

    const std::string& line = gLines[0];
    EXPECT_EQ(
        line.rfind(
            "VyrFX Splinterix: the handed-in program did not build, the input is shown unchanged: [fs] ", 0),
        0u)
        << line;
    EXPECT_NE(line.find("error"), std::string::npos) << line;  // the driver's own words
    EXPECT_LE(line.size(), fx::kMaxLogLine);
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST_F(HostLogTest, BuildsThatFailWithoutAProgramLogStillWriteOneLine) {
    struct Case {
        HandedInEffect::Build build;
        const char* says;
    };
    const Case cases[] = {
        {HandedInEffect::Build::QuietFalse,
         "the effect could not set up its GL objects, the input is shown unchanged"},
        {HandedInEffect::Build::Throw,
         "the effect's GL set-up failed, the input is shown unchanged: no memory for the box table"},
    };
    core_.setLogCallback(&recordLine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        gLines.clear();
        HandedInEffect effect(core_.library(), "", c.build);
        EXPECT_TRUE(run(effect, 4));
        ASSERT_EQ(gLines.size(), 1u);
        EXPECT_EQ(gLines[0], std::string("VyrFX Splinterix: ") + c.says);
    }
}

TEST_F(HostLogTest, AWorkingShaderWritesNothing) {
    core_.setLogCallback(&recordLine);
    HandedInEffect effect(core_.library(), "out vec4 oCol;\nvoid main() { oCol = vec4(1.0); }\n");
    EXPECT_FALSE(run(effect, 3));  // it draws red, not the input
    EXPECT_TRUE(gLines.empty());
}

TEST(HostLogLine, LineBreaksBecomeSpacesAndLongTextLosesItsMiddle) {
    struct Case {
        std::string message;
        std::string line;
    };
    constexpr std::size_t kRoom = fx::kMaxLogLine - 4;  // after "fx: "
    const std::string reason =
        ": not a regular file (a folder, pipe or device); this layer breaks the whole view";
    const std::string longPath = "/home/vj/" + std::string(4000, 'd') + "/stage.xml";
    // Half of what is kept comes before the cut and half after; an odd count leaves the extra one
    // in front.
    const std::size_t kept = kRoom - 3;
    const std::string pathLine = longPath + reason;
    // A cut inside a two-byte letter moves to the letter's edge on either side.
    std::string accents;
    while (accents.size() < 1000) accents += "\xc3\xa9";  // é
    const Case cases[] = {
        {"two\nlines\tand a tab", "fx: two lines and a tab"},
        {std::string(kRoom, 'y'), "fx: " + std::string(kRoom, 'y')},
        {pathLine,
         "fx: " + pathLine.substr(0, kept - kept / 2) + "..." + pathLine.substr(pathLine.size() - kept / 2)},
        {accents, "fx: " + accents.substr(0, (kept - kept / 2) & ~std::size_t(1)) + "..." +
                      accents.substr(accents.size() - ((kept / 2) & ~std::size_t(1)))},
    };
    fx::HostLog log;
    log.setCallback(&recordLine);
    for (const Case& c : cases) {
        gLines.clear();
        log.write("fx", c.message);
        ASSERT_EQ(gLines.size(), 1u);
        EXPECT_EQ(gLines[0], c.line);
        EXPECT_LE(gLines[0].size(), fx::kMaxLogLine);
    }
    // The path's end and the whole reason survive the cut.
    gLines.clear();
    log.write("fx", pathLine);
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_NE(gLines[0].find("d/stage.xml" + reason), std::string::npos) << gLines[0];
}

// The real effect through plugMain, as a host drives it: nothing to say when all goes well.
class QuietSession : public HostTest {};

TEST_F(QuietSession, ANormalSessionWritesNoLine) {
    gLines.clear();
    module_.setLogCallback(&recordLine);
    void* instance = makeInstance();
    ASSERT_NE(instance, nullptr);
    for (float target : {0.0f, 1.0f}) {
        ASSERT_TRUE(host_->setFloat(instance, hostIndex("Target"), target));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(frame(instance), ffgl::kSuccess);
    }
    host_->deinstantiate(instance);
    instance_ = nullptr;
    module_.setLogCallback(nullptr);
    EXPECT_TRUE(gLines.empty()) << gLines.front();
}

}  // namespace
}  // namespace splx::test
