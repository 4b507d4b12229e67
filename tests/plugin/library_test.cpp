// What a plug-in keeps in its library: made once with it, handed to instances, told when the host
// ends its session, and freed with the library unless a thread of its own may still use it.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "effect/splinterix_params.h"
#include "plugin/entry.h"
#include "plugin/library.h"
#include "plugin/plugin_config.h"
#include "plugin/session_count.h"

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
    fx::FxPlugin* create(fx::Library&) override { return nullptr; }
    bool workerRan = false;
};

std::unique_ptr<fx::PluginState> makeRecordingState() { return std::make_unique<RecordingState>(); }

constexpr fx::PluginConfig kRecording{
    fx::kParamTable.data(), fx::kParamRowCount, "tRec", "Recording", 1, 0, "", "", &makeRecordingState};

TEST(LibraryState, MadeOnceEndedWithEachSessionAndKeptOnlyWhileAThreadMayUseIt) {
    counts = {};
    fx::Library& lib = fx::Library::of(kRecording);
    EXPECT_EQ(&fx::Library::of(kRecording), &lib);
    EXPECT_EQ(counts.made, 1);
    EXPECT_EQ(fx::dispatchFor(kRecording, ffgl::kDeinitialise, ffgl::fromUInt(0), nullptr).UIntValue,
              ffgl::kSuccess);
    EXPECT_EQ(counts.sessionsEnded, 1);
    EXPECT_EQ(&lib.pluginState(), &fx::Library::of(kRecording).pluginState())
        << "the state outlives a session";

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

// The orders in which hosts begin and end their use of a library, and the calls at which the
// session ends in each (none: it goes on).
TEST(SessionCount, EndsWhenTheLastUserGoesInEveryOrderHostsUse) {
    enum Call { Init, Deinit, Make, Release };
    struct Case {
        const char* host;
        std::vector<Call> calls;
        std::vector<int> endsAt;
    };
    const Case cases[] = {
        {"initialise once, deinitialise after the last instance",
         {Init, Make, Make, Release, Release, Deinit},
         {5}},
        {"initialise and deinitialise per instance, code 2 while another draws",
         {Init, Make, Init, Make, Release, Deinit, Release, Deinit},
         {7}},
        {"per instance, each code 2 before its own release",
         {Init, Make, Init, Make, Deinit, Deinit, Release, Release},
         {7}},
        {"an instance before the first initialise", {Make, Init, Release, Deinit}, {3}},
        {"code 2 while its instance lives: the release ends it", {Init, Make, Deinit, Release}, {3}},
        {"instances without initialise or deinitialise never end it", {Make, Release, Make, Release}, {}},
        {"one initialise, instances come and go", {Init, Make, Release, Make, Release}, {}},
        {"code 2 alone", {Deinit}, {0}},
        {"a second code 2 ends the ended session again, which changes nothing",
         {Init, Deinit, Deinit},
         {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        fx::SessionCount count;
        std::vector<int> ends;
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            bool ended = false;
            switch (c.calls[i]) {
            case Init: count.initialised(); break;
            case Deinit: ended = count.deinitialised(); break;
            case Make: count.instanceMade(); break;
            case Release: ended = count.instanceReleased(); break;
            }
            if (ended) ends.push_back(int(i));
        }
        EXPECT_EQ(ends, c.endsAt);
    }
}

// Instances are made by the state, so a config without one cannot make a library; the host's
// calls then fail instead of reaching a missing factory.
TEST(LibraryState, AConfigThatMakesNoStateMakesNoLibrary) {
    static constexpr fx::PluginConfig kStateless{
        fx::kParamTable.data(), fx::kParamRowCount, "tNo", "Stateless", 1, 0, "", "", [] {
            return std::unique_ptr<fx::PluginState>();
        }};
    EXPECT_THROW(fx::Library{kStateless}, std::invalid_argument);
    EXPECT_EQ(fx::dispatchFor(kStateless, ffgl::kInitialiseV2, ffgl::fromUInt(0), nullptr).UIntValue,
              ffgl::kFail);
    EXPECT_EQ(fx::dispatchFor(kStateless, ffgl::kGetInfo, ffgl::fromUInt(0), nullptr).PointerValue, nullptr);
}

}  // namespace
}  // namespace splx::test
