// What a plug-in keeps in its library: made once with it, handed to instances, told when the host
// ends its session, and freed with the library unless a thread of its own may still use it.
#include <gtest/gtest.h>

#include "effect/splinterix_params.h"
#include "plugin/entry.h"
#include "plugin/library.h"
#include "plugin/plugin_config.h"

namespace splx::test {
namespace {

struct Counts {
    int made = 0, sessionsEnded = 0, freed = 0;
};
Counts counts;

class RecordingState : public fx::PluginState {
public:
    RecordingState() { ++counts.made; }
    ~RecordingState() override { ++counts.freed; }
    void endSession() override {
        ++counts.sessionsEnded;
        workerRan = true;  // as a service whose worker ran by the end of the session
    }
    bool outlivesLibrary() const override { return workerRan; }
    bool workerRan = false;
};

fx::PluginState* makeRecordingState() { return new RecordingState(); }
fx::FxPlugin* noInstance() { return nullptr; }

constexpr fx::PluginConfig kRecording{
    fx::kParamTable.data(), fx::kParamRowCount, "tRec", "Recording", 1, 0, "", "", &noInstance,
    &makeRecordingState};

TEST(LibraryState, MadeOnceEndedWithEachSessionAndKeptOnlyWhileAThreadMayUseIt) {
    counts = {};
    fx::Library& lib = fx::Library::of(kRecording);
    EXPECT_EQ(&fx::Library::of(kRecording), &lib);
    ASSERT_NE(lib.pluginState(), nullptr);
    EXPECT_EQ(counts.made, 1);
    EXPECT_EQ(fx::dispatchFor(kRecording, ffgl::kDeinitialise, ffgl::fromUInt(0), nullptr).UIntValue,
              ffgl::kSuccess);
    EXPECT_EQ(counts.sessionsEnded, 1);
    EXPECT_EQ(lib.pluginState(), fx::Library::of(kRecording).pluginState()) << "the state outlives a session";

    counts = {};
    {
        fx::Library quiet(kRecording);  // never had a session: freed with its library
    }
    EXPECT_EQ(counts.made, 1);
    EXPECT_EQ(counts.freed, 1);

    counts = {};
    {
        fx::Library busy(kRecording);
        busy.endSession();  // its "worker" ran: the state must survive the library
    }
    EXPECT_EQ(counts.made, 1);
    EXPECT_EQ(counts.sessionsEnded, 1);
    EXPECT_EQ(counts.freed, 0);
}

}  // namespace
}  // namespace splx::test
