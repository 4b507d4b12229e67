// The macOS test host, on Linux. Maps the bundle's slice for this machine with our own Mach-O
// loader, binds its libSystem imports to glibc through the shims, registers its compact unwind
// table with the system unwinder, and drives it through plugMain with the same host sequence as the
// other test hosts: a caught allocation failure, then (with GL) frames in Mesa's EGL context,
// "Each Slice" with a preset found through the bundle's own file layer and worker thread, a frame
// whose draw throws, and pictures compared with the Linux module's. Prints one line per check and
// a closing "machohost: N passed, M failed"; exits 1 when any check failed.
//
// Usage: splinterix-machohost [--no-gl] [--emulated] <bundle or Mach-O file>
//                             [<Linux module> [--write-reference FILE] | --reference FILE]
// The Linux module's steady picture is drawn here, and kept in FILE with --write-reference; a
// host without a Linux module of its own architecture (the aarch64 build under qemu) compares
// with such a file instead. --emulated stretches the deadlines for a run under qemu.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "headless/gl_context.h"
#include "host_core/each_slice.h"
#include "host_core/ffgl_host.h"
#include "host_core/host_checks.h"
#include "host_core/host_habits.h"
#include "host_core/host_script.h"
#include "host_core/module_file.h"
#include "machohost/compact_unwind.h"
#include "machohost/darwin_shims.h"
#include "machohost/macho_image.h"
#include "machohost/reference_picture.h"

namespace machohost {
namespace {

using splx::Box;
using splx::BoxMatch;
using splx::channelDiff;
using splx::Checks;
using splx::findParam;
using splx::fixed;
using splx::FrameRun;
using splx::Image;
using splx::kMinChangedShare;
using splx::makePicture;
using splx::ParamInfo;
using splx::presetWithSlices;
using splx::SliceRect;
using Host = splx::FfglHost;

constexpr int kWidth = splx::kHostWidth, kHeight = splx::kHostHeight;
using splx::kBreakSeconds;
using splx::kCompositionHeight;
using splx::kCompositionWidth;
// Two builds of the same effect may round differently: this much per channel, on this share.
constexpr int kPictureTolerance = 2;
constexpr double kMinMatchingShare = 0.99;

// Under qemu a frame may take seconds (llvmpipe compiles its code at a program's first draw).
constexpr double kEmulatedDeadlineFactor = 20.0;

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The bundle's entry points, found in its exports trie.
class BundleEntry : public splx::PluginEntry {
public:
    bool bind(std::uint64_t plugMain, std::uint64_t setLog, std::string* error) {
        return bindExports(reinterpret_cast<void*>(plugMain), reinterpret_cast<void*>(setLog), error);
    }
};

// The host's files on Linux, under the home folder this run made for itself.
class PosixFiles : public splx::HostFiles {
public:
    std::string home;

    std::string documents() override { return home.empty() ? std::string() : home + "/Documents"; }
    std::string join(const std::string& folder, const std::string& name) override {
        return folder + "/" + name;
    }
    bool makeFolders(const std::string& path) override {
        for (std::size_t at = 1; at <= path.size(); ++at)
            if (at == path.size() || path[at] == '/') {
                const std::string part = path.substr(0, at);
                if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
            }
        return true;
    }
    bool writeWholeFile(const std::string& path, const std::string& bytes) override {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && written;
    }
};

// The steady Whole Frame picture of `plugin`, drawn by the sequence every host here sends, and the
// display text of every parameter after it.
bool steadyPicture(const splx::PluginEntry& plugin, const Image& input, ReferencePicture& out,
                   std::string* problem) {
    if (plugin.callUInt(ffgl::kInitialiseV2, 0) != ffgl::kSuccess) return *problem = "code 34 failed", false;
    Host host(plugin);
    const std::vector<ParamInfo> params = host.queryParameters();
    host.setInput(input, 13, 7);
    void* fx = host.instantiate(kWidth, kHeight);
    if (!fx) return *problem = "code 18 failed", false;
    splx::steadySettings(host, fx, params);
    FrameRun run;
    for (const auto start = Clock::now(); secondsSince(start) < kBreakSeconds;) {
        run.frame(host, fx);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    run.frame(host, fx);
    out.picture = host.readOutput();
    out.shown.clear();
    for (std::size_t i = 0; i < params.size(); ++i) out.shown.push_back(host.display(fx, std::uint32_t(i)));
    plugin.callUInt(ffgl::kDeinstantiateGL, 0, fx);
    plugin.callUInt(ffgl::kDeinitialise, 0);
    host.release();
    if (!run.firstProblem.empty()) return *problem = run.firstProblem, false;
    return true;
}

// How the host was asked to run.
struct Options {
    bool withGL = true;
    bool emulated = false;
    std::string bundle;
    std::string linuxModule;  // drawn here for the comparison
    std::string writeReference, readReference;
};

// The Linux module's steady picture: drawn here from the module, and kept in a file when asked;
// or read from the file a run on another machine kept. False when there is none to compare with.
bool linuxReference(Checks& c, const Options& o, const Image& input, ReferencePicture& out) {
    std::string problem;
    if (!o.readReference.empty())
        return c.check(readReference(o.readReference, out, &problem),
                       "the Linux module's picture is read from the reference file", problem);
    if (o.linuxModule.empty()) return false;
    splx::ModuleFile linuxModule;
    if (!c.check(
            linuxModule.load(o.linuxModule, &problem) && steadyPicture(linuxModule, input, out, &problem),
            "the Linux module draws the same picture for comparison", problem))
        return false;
    if (!o.writeReference.empty())
        c.check(writeReference(o.writeReference, out, &problem),
                "the Linux module's picture is kept in the reference file", problem);
    return true;
}

// The bundle's steady picture and display texts against the Linux module's, drawn alike.
void comparePictures(Checks& c, const std::vector<ParamInfo>& params, const ReferencePicture& bundle,
                     const ReferencePicture& linuxModule) {
    const Image &a = bundle.picture, &b = linuxModule.picture;
    if (!c.check(a.width == b.width && a.height == b.height, "the two pictures have the same size",
                 std::to_string(b.width) + " x " + std::to_string(b.height) + " from the Linux module"))
        return;
    int within = 0, worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const int d = channelDiff(a.at(x, y), b.at(x, y));
            worst = std::max(worst, d);
            if (d <= kPictureTolerance) ++within;
        }
    const double share = double(within) / (double(a.width) * a.height);
    c.note("pictures: " + fixed(share * 100, 3) + " % of pixels within " + std::to_string(kPictureTolerance) +
           "/255, largest difference " + std::to_string(worst) + "/255");
    c.check(share >= kMinMatchingShare, "the bundle's picture equals the Linux module's",
            fixed(share * 100, 3) + " % within tolerance");
    std::string differs;
    const auto& here = bundle.shown;
    const auto& there = linuxModule.shown;
    for (std::size_t i = 0; i < here.size() && i < there.size() && i < params.size(); ++i)
        if (here[i] != there[i])
            differs += " " + params[i].name + ": \"" + here[i] + "\" here, \"" + there[i] + "\" on Linux;";
    c.check(here.size() == there.size() && differs.empty(),
            "code 7 shows every parameter as the Linux module shows it", differs);
}

int logMessages = 0;
void countLog(const char* text) {
    ++logMessages;
    std::fprintf(stderr, "machohost: bundle log: %s\n", text ? text : "");
}

std::string bundleExecutable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const std::string macos = path + "/Contents/MacOS";
        if (DIR* d = opendir(macos.c_str())) {
            std::string found;
            while (const dirent* e = readdir(d))
                if (e->d_name[0] != '.') found = macos + "/" + e->d_name;
            closedir(d);
            return found;
        }
    }
    return path;
}

// The host's sequence on the bundle, phase by phase; each phase's checks say what it found. A phase
// that leaves nothing for the next to work on answers false.
class Sequence {
public:
    explicit Sequence(Options options) : o_(std::move(options)) {}
    // The home made for this run goes with it.
    ~Sequence() {
        std::error_code ignored;
        if (!files.home.empty()) std::filesystem::remove_all(files.home, ignored);
    }
    int run();

private:
    bool makeHome();
    bool mapBundle();
    bool describe();
    bool draw();
    void eachSlice();
    void throwingDraw();
    void teardown();
    void compareWithLinuxModule();

    Options o_;
    Checks c{"machohost"};
    MachOImage image;
    CompactUnwind unwind;
    BundleEntry plugin;
    std::unique_ptr<Host> host;
    std::vector<ParamInfo> params;
    splx::SequenceParams found;
    splx::GlContext gl;
    Image picture;
    void* fx = nullptr;
    PosixFiles files;
    std::unique_ptr<splx::SlicePoll> poll;
    std::unique_ptr<splx::EachSlice> scenario;
    std::set<unsigned long> workerThreads;
};

int Sequence::run() {
    if (!makeHome() || !mapBundle() || !describe()) return c.finish();
    if (!o_.withGL) {
        c.check(plugin.callUInt(ffgl::kDeinitialise, 0) == ffgl::kSuccess, "code 2 deinitialises");
        c.check(logMessages == 0, "nothing was written to the host's log",
                std::to_string(logMessages) + " messages");
        return c.finish();
    }
    if (draw()) {
        eachSlice();
        throwingDraw();
        teardown();
    }
    return c.finish();
}

// The bundle's own file layer finds the host's files under $HOME/Documents: a home of this run's
// own, whose path has spaces and non-ASCII letters.
bool Sequence::makeHome() {
    char homeTemplate[] = "/tmp/machohost J\xC3\xBCrgen \xC3\x96st.XXXXXX";
    const char* made = mkdtemp(homeTemplate);
    if (!c.check(made != nullptr, "a home folder of this run's own is made")) return false;
    files.home = made;
    setenv("HOME", made, 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    return true;
}

// The slice for this machine mapped and bound, its unwind table registered, its initialisers run
// and its two exports found.
bool Sequence::mapBundle() {
    const std::string executable = bundleExecutable(o_.bundle);
    setShimImage(&image, &unwind);
    std::string error;
    if (!c.check(image.load(executable, kHostCpu, &resolveImport, &error),
                 "the bundle's slice maps, and every import binds to a known libSystem function", error))
        return false;
    c.note(std::to_string(image.imports().size()) + " imports, " + std::to_string(image.rebases()) +
           " rebases, " + std::to_string(image.binds()) + " binds");

    UnwindTranslation unwound;
    const bool translated = unwind.registerImage(image, kHostCpu, unwound, &error);
    std::string unwindProblems;
    for (std::size_t i = 0; i < unwound.problems.size() && i < 5; ++i)
        unwindProblems += unwound.problems[i] + "; ";
    c.check(
        translated && unwound.problems.empty(),
        "the compact unwind table translates into records for the system unwinder",
        translated ? std::to_string(unwound.problems.size()) + " entries failed: " + unwindProblems : error);
    c.note(std::to_string(unwound.functions) + " functions with unwind records (" +
           std::to_string(unwound.withLsda) + " with C++ handlers), " + std::to_string(unwound.withoutInfo) +
           " without");

    image.runInitialisers();
    const std::uint64_t plugMain = image.findExport("_plugMain");
    if (!c.check(plugin.bind(plugMain, image.findExport("_SetLogCallback"), &error),
                 "plugMain is found through the exports trie", error))
        return false;
    c.check(plugin.hasLogCallback(), "SetLogCallback is exported");
    plugin.setLogCallback(&countLog);
    return true;
}

// Code 0; an allocation failure inside code 34, whose exception crosses the bundle's frames to the
// dispatcher, which answers failure; code 34 again; the parameters.
bool Sequence::describe() {
    splx::checkInfo(
        c, static_cast<const ffgl::PluginInfo*>(plugin.call(ffgl::kGetInfo, ffgl::fromUInt(0)).PointerValue));
    failAllocationAfter(0);
    const std::uint32_t refused = plugin.callUInt(ffgl::kInitialiseV2, 0);
    failAllocationAfter(-1);
    c.check(refusedAllocations() == 1 && exceptionsRaised() == 1 && refused == ffgl::kFail &&
                unwindFailure().empty(),
            "an allocation failure inside code 34 is thrown, unwound and answered as failure",
            std::to_string(refusedAllocations()) + " allocations refused, " +
                std::to_string(exceptionsRaised()) + " exceptions thrown, code 34 answered " +
                std::to_string(refused) + (unwindFailure().empty() ? "" : "; " + unwindFailure()));
    if (!c.check(plugin.callUInt(ffgl::kInitialiseV2, 0) == ffgl::kSuccess, "code 34 initialises after that"))
        return false;
    host = std::make_unique<Host>(plugin);
    params = host->queryParameters();
    c.check(params.size() >= 40, "the parameters are listed", std::to_string(params.size()) + " parameters");
    found = splx::checkParameters(c, params);
    return found.target >= 0 && found.shift >= 0;
}

// Mesa's context, code 18, a value set and shown, and "Whole Frame" frames.
bool Sequence::draw() {
    std::string error;
    if (!c.check(gl.create(4, 1, &error), "Mesa gives an EGL surfaceless GL 4.1 core context", error))
        return false;
    picture = makePicture(kWidth, kHeight);
    host->setInput(picture, 13, 7);
    host->setSpectrum(
        std::vector<float>(found.audio >= 0 ? params[std::size_t(found.audio)].elementCount : 0, 0.02f));
    fx = host->instantiate(kWidth, kHeight);
    if (!c.check(fx != nullptr, "code 18 makes an instance")) {
        host->release();
        return false;
    }
    c.check(openGLFrameworkOpened(),
            "the bundle's dlopen of the OpenGL framework reached the system's GL library");
    const auto afterCreate = host->checkCleanState();
    c.check(afterCreate.empty(), "the GL state is clean after code 18",
            afterCreate.empty() ? "" : afterCreate.front());

    const auto shift = std::uint32_t(found.shift);
    c.check(host->setFloat(fx, shift, 0.25f) && std::abs(host->getFloat(fx, shift) - 0.25f) < 1e-4f,
            "code 8 sets \"Shift\" and code 9 reads it back", fixed(host->getFloat(fx, shift), 4));
    const std::string shown = host->display(fx, shift);
    c.check(!shown.empty(), "code 7 shows \"Shift\" as text", shown);

    const auto start = Clock::now();
    splx::checkWholeFrame(c, *host, fx, found.target, picture);
    c.note("Whole Frame frames took " + fixed(secondsSince(start)) + " s");
    return true;
}

// Each Slice through the bundle's own file layer: the host's files under Documents, found by the
// bundle's discovery on its worker; then a preset chosen by hand through "Preset File".
void Sequence::eachSlice() {
    poll = std::make_unique<splx::SlicePoll>(
        *host, fx, picture, splx::kSliceDeadlineSeconds * (o_.emulated ? kEmulatedDeadlineFactor : 1.0));
    scenario = std::make_unique<splx::EachSlice>(c, files, *host, fx, *poll, found);
    const std::set<unsigned long> threadsBefore = splx::processThreadIds();
    scenario->discovered();
    workerThreads = splx::newThreads(threadsBefore, splx::processThreadIds());
    scenario->chosen();
    c.check(poll->frames.firstProblem.empty(), "Each Slice frames succeed and hand back a clean GL state",
            poll->frames.firstProblem);
}

// A draw that throws inside a frame: the allocation that copies a longer "Preset File" path fails
// in the bundle's draw, and the frame must show the input unchanged and hand back a clean GL
// state; the frames after it draw the slices again.
void Sequence::throwingDraw() {
    const std::string longerPath = files.join(
        scenario->chosenFolder, "eine Kopie des Presets unter einem deutlich l\xC3\xA4ngeren Namen.xml");
    const std::vector<SliceRect>& slices = scenario->slices;
    const bool copied = files.writeWholeFile(longerPath, presetWithSlices("Kopie", kCompositionWidth,
                                                                          kCompositionHeight, slices)) &&
                        host->setText(fx, std::uint32_t(found.presetFile), longerPath.c_str());
    const int refusedBefore = refusedAllocations(), raisedBefore = exceptionsRaised();
    failAllocationAfter(0);
    const std::uint32_t answer = host->processFrame(fx);
    failAllocationAfter(-1);
    const auto dirty = host->checkCleanState();
    const BoxMatch copy = matchBoxes(host->readOutput(), picture, {});
    c.check(copied && answer == ffgl::kSuccess && refusedAllocations() == refusedBefore + 1 &&
                exceptionsRaised() == raisedBefore + 1 && copy.changedOutside == 0 && dirty.empty(),
            "a frame whose draw throws shows the input unchanged and hands back a clean GL state",
            "code 17 answered " + std::to_string(answer) + ", " +
                std::to_string(refusedAllocations() - refusedBefore) + " allocations refused, " +
                std::to_string(exceptionsRaised() - raisedBefore) + " exceptions thrown, " +
                std::to_string(copy.changedOutside) + " pixels differ from the input" +
                (dirty.empty() ? "" : ", " + dirty.front()));
    BoxMatch match;
    c.check(poll->until(slices, match) >= 0, "the frames after it break the slices again", match.describe());
}

// 19 and 2 (the worker must be gone, the bundle keeps itself loaded), then the same picture from
// the Linux module when one is given.
void Sequence::teardown() {
    splx::checkRelease(c, plugin, *host, fx);
    const auto unloadStart = Clock::now();
    c.check(plugin.callUInt(ffgl::kDeinitialise, 0) == ffgl::kSuccess, "code 2 deinitialises");
    c.note("code 2 took " + fixed(secondsSince(unloadStart)) + " s");
    splx::checkWorkerGone(c, workerThreads, splx::processThreadIds());
    c.check(bundlePinnedItself(), "the bundle keeps itself loaded through dladdr and dlopen of its own path");

    compareWithLinuxModule();
    const auto habitsStart = Clock::now();
    splx::runHostHabits(c, plugin, {&splx::processThreadIds});
    c.note("the host habits took " + fixed(secondsSince(habitsStart)) + " s");
    c.check(logMessages == 0, "nothing was written to the host's log",
            std::to_string(logMessages) + " messages");
    host->release();
    gl.destroy();
}

void Sequence::compareWithLinuxModule() {
    if (o_.linuxModule.empty() && o_.readReference.empty()) return;
    const auto start = Clock::now();
    ReferencePicture fromBundle, fromLinux;
    std::string problem;
    const bool bundleDrew = steadyPicture(plugin, picture, fromBundle, &problem);
    c.check(bundleDrew && changedShare(fromBundle.picture, picture) >= kMinChangedShare,
            "the bundle draws the steady Whole Frame picture", problem);
    if (linuxReference(c, o_, picture, fromLinux) && bundleDrew)
        comparePictures(c, params, fromBundle, fromLinux);
    c.note("the pictures took " + fixed(secondsSince(start)) + " s");
}

bool parseOptions(int argc, char** argv, Options& o) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-gl")
            o.withGL = false;
        else if (a == "--emulated")
            o.emulated = true;
        else if ((a == "--reference" || a == "--write-reference") && i + 1 < argc)
            (a == "--reference" ? o.readReference : o.writeReference) = argv[++i];
        else if (!a.empty() && a[0] != '-')
            positional.push_back(a);
        else
            return false;
    }
    if (positional.empty() || positional.size() > 2) return false;
    o.bundle = positional[0];
    if (positional.size() > 1) o.linuxModule = positional[1];
    // A reference is either drawn here from the Linux module or read, never both.
    return !(o.linuxModule.empty() ? !o.writeReference.empty() : !o.readReference.empty());
}

int run(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: splinterix-machohost [--no-gl] [--emulated] <bundle> "
                     "[<Linux module> [--write-reference FILE] | --reference FILE]\n");
        return 2;
    }
    return Sequence(std::move(o)).run();
}

}  // namespace
}  // namespace machohost

int main(int argc, char** argv) { return machohost::run(argc, argv); }
