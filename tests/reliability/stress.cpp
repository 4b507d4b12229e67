// A bounded stress run of the whole plug-in as a busy host drives it: several instances rendering
// in turn on one render thread in both target modes, two other threads setting parameters at
// random, a preset file rewritten every 50 ms (atomically, in place, half-written, not a screen
// setup, over the size limit), instances made and destroyed along the way, and the unload at the
// end. Exits non-zero on the first broken promise:
// - a frame that fails or leaves the host's GL state changed;
// - a published slice set that is not one fully written version of the preset file;
// - an unload (code 2) that takes longer than the slice service's stop bound.
// Half the instances use one preset file, half another (each rewritten as above), and every set an
// instance draws must come from a complete version of one of them.
// Usage: splinterix-stress [--seconds N] [--seed N]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "effect/splinterix.h"
#include "headless/core_library.h"
#include "headless/gl_context.h"
#include "headless/host.h"
#include "headless/test_picture.h"
#include "slices/fs.h"
#include "slices/screen_setup.h"
#include "slices/slice_service.h"
#include "slices/slice_set.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kInstances = 8;
constexpr auto kRewriteEvery = 50ms;
constexpr auto kReplaceInstanceEvery = 400ms;
// The slice service promises to stop within 3 s; the rest is the unload's own work.
constexpr auto kUnloadBound = 3500ms;
constexpr std::size_t kLongText = 9000;  // over the store's 4096-byte text limit

std::atomic<bool> gFailed{false};
std::mutex gReportLock;

void fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(gReportLock);
    if (!gFailed.exchange(true)) std::fprintf(stderr, "stress: FAILED: %s\n", what.c_str());
}

// Every version of the preset file that was written whole, by version number, as the reader
// parses it. A published set must equal one of these.
class Versions {
public:
    void add(std::uint64_t n, fx::SliceSet set) {
        std::lock_guard<std::mutex> lock(mutex_);
        sets_.emplace(n, std::move(set));
    }
    // True when set is a complete version; versions are named by their first slice, "v<n>s0".
    // Empty when set is a complete version; versions are named by their first slice, "v<n>s0".
    std::string mismatch(const fx::SliceSet& set) const {
        if (set.slices.empty()) return "no slices";
        const std::string& first = set.slices[0].name;
        if (first.size() < 2 || first[0] != 'v') return "first slice named " + first;
        const std::uint64_t n = std::strtoull(first.c_str() + 1, nullptr, 10);
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = sets_.find(n);
        if (it == sets_.end()) return "version " + std::to_string(n) + " was never written whole";
        if (!fx::sameSlices(it->second, set))
            return "differs from version " + std::to_string(n) + " as written (" +
                   std::to_string(it->second.slices.size()) + " slices)";
        return std::string();
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sets_.size();
    }

private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, fx::SliceSet> sets_;
};

// Screen-setup text of version n: 1 to 8 slices, or a few hundred (well over one 64 KiB read
// block, so a reader can catch it between two blocks). Rectangles, turned rectangles and
// polygons, their coordinates depending on n.
std::string versionText(std::uint64_t n, std::size_t& setupEnd) {
    const int slices = n % 5 == 0 ? 300 + int(n % 200) : 1 + int(n % 8);
    const double width = 1920 + double(n % 7), height = 1080;
    std::string t = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<XmlState name=\"Stress\">\n";
    t += "<ScreenSetup name=\"ScreenSetup\">\n<CurrentCompositionTextureSize width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"/>\n<screens>\n";
    for (int screen = 0; screen < 2; ++screen) {
        t += "<Screen name=\"Screen " + std::to_string(screen + 1) + "\"><layers>\n";
        for (int i = screen; i < slices; i += 2) {
            const double x = double((n * 37 + std::uint64_t(i) * 101) % 1700),
                         y = double((n * 13 + std::uint64_t(i) * 59) % 900);
            const double w = 40 + double(i % 9) * 20, h = 30 + double(n % 11) * 10;
            const bool polygon = i % 3 == 2;
            t += polygon ? "<Polygon>" : "<Slice>";
            t += "<Params name=\"Common\"><Param name=\"Name\" T=\"STRING\" default=\"\" value=\"v" +
                 std::to_string(n) + "s" + std::to_string(i) +
                 "\"/><Param name=\"Enabled\" T=\"BOOL\" default=\"1\" value=\"" + (i % 7 == 6 ? "0" : "1") +
                 "\"/></Params>";
            auto v = [&](double px, double py) {
                t += "<v x=\"" + std::to_string(px) + "\" y=\"" + std::to_string(py) + "\"/>";
            };
            if (polygon) {
                t += "<InputContour>";
                v(x, y), v(x + w, y + h / 3), v(x + w / 2, y + h), v(x - w / 4, y + h / 2);
                t += "</InputContour></Polygon>\n";
            } else {
                t += "<InputRect>";
                const double turn = i % 4 == 1 ? 0.3 : 0.0, c = std::cos(turn), s = std::sin(turn);
                v(x, y), v(x + w * c, y + w * s), v(x + w * c - h * s, y + w * s + h * c),
                    v(x - h * s, y + h * c);
                t += "</InputRect></Slice>\n";
            }
        }
        t += "</layers></Screen>\n";
    }
    t += "</screens>\n";
    setupEnd = t.size();  // a copy cut before here is missing its closing ScreenSetup
    t += "</ScreenSetup>\n</XmlState>\n";
    return t;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Rewrites the preset file every 50 ms in one of the ways a host (or a crash) leaves it.
class PresetWriter {
public:
    PresetWriter(std::string path, Versions& versions, std::uint32_t seed)
        : path_(std::move(path)),
          versions_(versions),
          random_(seed) {}

    // First version, written whole before any instance starts.
    void writeFirst() { writeVersion(false); }

    void run(const std::atomic<bool>& stop) {
        auto next = Clock::now();
        while (!stop.load()) {
            next += kRewriteEvery;
            const int pick = int(random_() % 100);
            if (pick < 35)
                writeVersion(true);  // temp file and rename: readers see old or new, never a mix
            else if (pick < 60)
                writeVersion(false);  // in place, in chunks: readers can catch it mid-write
            else if (pick < 72)
                writeHalf();
            else if (pick < 84)
                writeNotASetup();
            else if (pick < 92)
                writeOversize();
            else
                writePausedVersion();
            std::this_thread::sleep_until(next);
        }
    }

    std::uint64_t written() const { return version_; }
    std::uint64_t broken() const { return broken_; }

private:
    std::string nextText(std::size_t& setupEnd) { return versionText(++version_, setupEnd); }

    void registerText(const std::string& text) {
        fx::SliceSet expected;
        if (!fx::readScreenSetup(text, expected)) {
            fail("a complete version does not read as a screen setup");
            return;
        }
        expected.sourcePath = path_;
        versions_.add(version_, std::move(expected));
    }

    int openInPlace() { return ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); }

    void writeChunks(int fd, const std::string& text, std::size_t end) {
        const std::size_t chunk = 1 + random_() % 16384;
        for (std::size_t at = 0; at < end; at += chunk)
            if (!writeAll(fd, text.data() + at, std::min(chunk, end - at))) return;
    }

    void writeVersion(bool atomically) {
        std::size_t setupEnd = 0;
        const std::string text = nextText(setupEnd);
        registerText(text);  // before any byte of it can be read
        if (atomically) {
            const std::string temp = path_ + ".tmp";
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || !writeAll(fd, text.data(), text.size())) fail("cannot write " + temp);
            if (fd >= 0) ::close(fd);
            if (std::rename(temp.c_str(), path_.c_str()) != 0) fail("cannot rename " + temp);
        } else {
            const int fd = openInPlace();
            if (fd < 0) return fail("cannot open " + path_);
            writeChunks(fd, text, text.size());
            ::close(fd);
        }
    }

    // Written in place up to a point, a pause, then the rest: the reader often sees the first part.
    void writePausedVersion() {
        std::size_t setupEnd = 0;
        const std::string text = nextText(setupEnd);
        registerText(text);
        const int fd = openInPlace();
        if (fd < 0) return fail("cannot open " + path_);
        const std::size_t cut = random_() % setupEnd;
        writeAll(fd, text.data(), cut);
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + random_() % 20));
        writeAll(fd, text.data() + cut, text.size() - cut);
        ::close(fd);
    }

    // A version cut off before its setup closes and left so until the next write.
    void writeHalf() {
        std::size_t setupEnd = 0;
        const std::string text = nextText(setupEnd);
        const int fd = openInPlace();
        if (fd < 0) return fail("cannot open " + path_);
        writeChunks(fd, text, random_() % setupEnd);
        ::close(fd);
        ++broken_;
    }

    void writeNotASetup() {
        std::string text;
        switch (random_() % 3) {
        case 0: {  // well-formed, but no screen setup in it
            std::size_t setupEnd = 0;
            text = nextText(setupEnd);
            for (std::size_t at; (at = text.find("ScreenSetup")) != std::string::npos;)
                text.replace(at, 11, "ScreenSetuq");
            break;
        }
        case 1:  // bytes
            text.resize(random_() % 100000);
            for (char& c : text) c = static_cast<char>(random_());
            break;
        default:  // empty
            break;
        }
        const int fd = openInPlace();
        if (fd < 0) return fail("cannot open " + path_);
        writeAll(fd, text.data(), text.size());
        ::close(fd);
        ++broken_;
    }

    // A complete version followed by zero bytes up to one byte over the reader's limit. Sparse, so
    // cheap to write; if it were ever read as a setup, its unregistered version would show.
    void writeOversize() {
        std::size_t setupEnd = 0;
        const std::string text = nextText(setupEnd);
        const int fd = openInPlace();
        if (fd < 0) return fail("cannot open " + path_);
        // Grown first: the file is never a small complete setup, not even for a moment.
        if (::ftruncate(fd, off_t(fx::kMaxPresetBytes) + 1) != 0) fail("cannot grow " + path_);
        writeAll(fd, text.data(), text.size());
        ::close(fd);
        ++broken_;
    }

    std::string path_;
    Versions& versions_;
    std::mt19937 random_;
    std::uint64_t version_ = 0;
    std::uint64_t broken_ = 0;
};

// The run's preset files, each with the versions written whole.
struct PresetFile {
    std::string path;
    Versions versions;
};

// Checks one slice set: either the empty set (nothing found yet, or a preset path naming no file)
// or one complete version of one of the preset files. `expected`, when given, is the only file
// it may come from.
void checkSnapshot(const fx::SliceSetPtr& set, const PresetFile (&files)[2], const PresetFile* expected,
                   std::atomic<std::uint64_t>& checked) {
    if (!set) return fail("the slice service handed out no set");
    ++checked;
    if (set->slices.empty() && set->sourcePath.empty()) return;
    const PresetFile* from = nullptr;
    for (const PresetFile& f : files)
        if (set->sourcePath == f.path) from = &f;
    if (!from || (expected && from != expected))
        return fail("a slice set from an unexpected file: " + set->sourcePath +
                    (expected ? " where only " + expected->path + " may be" : std::string()));
    const std::string mismatch = from->versions.mismatch(*set);
    if (!mismatch.empty())
        fail("published slice set (generation " + std::to_string(set->generation) + ", " +
             std::to_string(set->slices.size()) + " slices) is no complete version: " + mismatch);
}

struct Layer {
    std::unique_ptr<splx::HeadlessHost> host;
    void* instance = nullptr;
    bool eachSlice = false;
    int preset = 0;              // the layer's own preset file
    std::shared_mutex lifetime;  // setters hold it shared; replacing the instance holds it alone
};

class Stress {
public:
    Stress(double seconds, std::uint32_t seed) : seconds_(seconds), seed_(seed), random_(seed) {}

    int run() {
        dir_ = std::filesystem::temp_directory_path() / ("splx-stress-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // Discovery looks into this run's own empty Documents folder only.
        ::setenv("HOME", dir_.c_str(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
        files_[0].path = (dir_ / "Stage Preset.xml").string();
        files_[1].path = (dir_ / "Wall Preset.xml").string();

        std::string error;
        if (!gl_.create(4, 1, &error)) {
            std::fprintf(stderr, "stress: %s\n", error.c_str());
            return 1;
        }
        module_.useInProcess();
        splx::HeadlessHost global(module_);
        if (!global.initialise(&error)) {
            std::fprintf(stderr, "stress: %s\n", error.c_str());
            return 1;
        }
        params_ = global.queryParameters();
        for (std::size_t i = 0; i < params_.size(); ++i) byName_[params_[i].name] = std::uint32_t(i);

        PresetWriter writer(files_[0].path, files_[0].versions, seed_ + 1);
        PresetWriter wallWriter(files_[1].path, files_[1].versions, seed_ + 2);
        writer.writeFirst();
        wallWriter.writeFirst();
        for (int i = 0; i < kInstances; ++i) {
            layers_[i].host = std::make_unique<splx::HeadlessHost>(module_);
            layers_[i].preset = (i / 2) % 2;
            makeInstance(layers_[i], i % 2 == 1);
        }

        std::atomic<bool> stop{false};
        std::thread writerThread([&] { writer.run(stop); });
        std::thread wallWriterThread([&] { wallWriter.run(stop); });
        std::vector<std::thread> setters;
        for (int s = 0; s < 2; ++s)
            setters.emplace_back([&, s] { setParameters(stop, seed_ + 10 + std::uint32_t(s)); });
        std::thread watcher([&] {
            // Catches sets that are published and replaced between two frames, through handles of
            // its own on each file's source.
            splx::CoreLibrary& core = splx::CoreLibrary::module();
            fx::SliceHandle watch[2] = {core.watchSlices(), core.watchSlices()};
            while (!stop.load()) {
                for (int f = 0; f < 2; ++f) {
                    watch[f].use(files_[f].path, false);
                    checkSnapshot(watch[f].snapshot(), files_, &files_[f], watched_);
                }
                std::this_thread::sleep_for(1ms);
            }
        });

        const auto end = Clock::now() +
                         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds_));
        auto nextReplace = Clock::now() + kReplaceInstanceEvery;
        while (Clock::now() < end && !gFailed.load()) {
            for (Layer& layer : layers_) renderFrame(layer);
            if (Clock::now() >= nextReplace) {
                nextReplace += kReplaceInstanceEvery;
                Layer& layer = layers_[random_() % kInstances];
                std::unique_lock<std::shared_mutex> lock(layer.lifetime);
                layer.host->deinstantiate(layer.instance);
                ++replaced_;
                makeInstance(layer, random_() % 2 == 0);
            }
        }
        stop = true;
        writerThread.join();
        wallWriterThread.join();
        for (std::thread& t : setters) t.join();
        watcher.join();

        // The last "Each Slice" instance is pointed at a FIFO with no writer (it once held the
        // slice worker in its open for good): it is refused without being opened, while frames go
        // on, and the unload returns in time.
        const std::string fifo = (dir_ / "Stuck Preset.xml").string();
        if (::mkfifo(fifo.c_str(), 0600) != 0) fail("cannot make " + fifo);
        Layer& last = layers_[0];
        last.host->setFloat(last.instance, index("Target"), 1.0f);
        last.host->setFloat(last.instance, index("Slices"), 0.0f);
        last.host->setText(last.instance, index("Preset File"), fifo.c_str());
        for (int frame = 0; frame < 50; ++frame) {
            renderFrame(last);
            std::this_thread::sleep_for(20ms);
        }
        // A writer's non-blocking open fails with ENXIO exactly when no reader has the FIFO open.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0 || errno != ENXIO) fail("the slice service opened the FIFO");
        if (fd >= 0) ::close(fd);
        for (Layer& layer : layers_) {
            layer.host->deinstantiate(layer.instance);
            layer.host->clearInput();
            layer.host.reset();
        }
        const auto unloadStart = Clock::now();
        global.deinitialise();
        const auto unload = Clock::now() - unloadStart;
        const double unloadMs = std::chrono::duration<double, std::milli>(unload).count();
        if (unload > kUnloadBound) fail("unloading took " + std::to_string(unloadMs) + " ms");

        std::printf(
            "stress: %.0f s, seed %u: %llu frames (%llu whole frame, %llu each slice), %llu instances "
            "replaced, "
            "%llu parameter sets, %llu preset versions written whole and %llu broken writes, %llu snapshots "
            "checked (%llu by the watcher), %zu distinct generations seen, unload %.0f ms\n",
            seconds_, seed_, (unsigned long long)(framesWhole_ + framesSlice_),
            (unsigned long long)framesWhole_, (unsigned long long)framesSlice_, (unsigned long long)replaced_,
            (unsigned long long)sets_.load(),
            (unsigned long long)(writer.written() + wallWriter.written() - writer.broken() -
                                 wallWriter.broken()),
            (unsigned long long)(writer.broken() + wallWriter.broken()),
            (unsigned long long)(checked_ + watched_), (unsigned long long)watched_.load(),
            generations_.size(), unloadMs);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        return gFailed.load() ? 1 : 0;
    }

private:
    void makeInstance(Layer& layer, bool eachSlice) {
        static const int kSizes[][2] = {{96, 54}, {160, 90}, {128, 128}, {200, 60}};
        const auto& size = kSizes[random_() % 4];
        layer.instance = layer.host->instantiate(size[0], size[1]);
        if (!layer.instance) return fail("the plug-in refused an instance");
        layer.host->setInput(splx::makeTestPicture(size[0], size[1]));
        layer.eachSlice = eachSlice;
        layer.host->setFloat(layer.instance, index("Target"), eachSlice ? 1.0f : 0.0f);
        if (eachSlice) {
            layer.host->setFloat(layer.instance, index("Slices"), random_() % 4 == 0 ? 1.0f : 0.0f);
            layer.host->setText(layer.instance, index("Preset File"), files_[layer.preset].path.c_str());
        }
    }

    void renderFrame(Layer& layer) {
        if (!layer.instance) return;
        if (layer.host->processFrame(layer.instance) != ffgl::kSuccess) fail("a frame failed");
        for (const std::string& d : layer.host->checkCleanState()) fail("GL state after a frame: " + d);
        // Target may have been changed by a setter; count the mode the frame was drawn in.
        const bool eachSlice = layer.host->getFloat(layer.instance, index("Target")) > 0.5f;
        (eachSlice ? framesSlice_ : framesWhole_)++;
        // The set this instance draws, taken from its own handle after its frame.
        auto* effect = dynamic_cast<Splinterix*>(static_cast<fx::FxPlugin*>(layer.instance));
        if (!effect) return fail("an instance that is no Splinterix");
        const fx::SliceSetPtr set = effect->slices().snapshot();
        generations_.emplace(set->generation, 0);
        checkSnapshot(set, files_, nullptr, checked_);
    }

    std::uint32_t index(const char* name) const { return byName_.at(name); }

    // A host's other thread moving controls: floats of every kind including NaN and infinities,
    // texts including over-long ones, and button presses, through plugMain code 8.
    void setParameters(const std::atomic<bool>& stop, std::uint32_t seed) {
        std::mt19937 random(seed);
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  -0.0f,
                                  1e30f,
                                  -1e30f,
                                  std::numeric_limits<float>::denorm_min()};
        const std::uint32_t hit = index("Hit"), reload = index("Reload Slices");
        const std::uint32_t preset = index("Preset File"), filter = index("Name Filter");
        while (!stop.load()) {
            Layer& layer = layers_[random() % kInstances];
            std::shared_lock<std::shared_mutex> lock(layer.lifetime);
            if (!layer.instance) continue;
            splx::HeadlessHost& host = *layer.host;
            const int what = int(random() % 20);
            if (what == 0) {
                host.press(layer.instance, hit);
            } else if (what == 1) {
                host.press(layer.instance, reload);
            } else if (what == 2) {
                host.setText(layer.instance, preset, presetText(random, layer.preset).c_str());
            } else if (what == 3) {
                host.setText(layer.instance, filter, filterText(random).c_str());
            } else {
                const std::uint32_t i = std::uint32_t(random() % params_.size());
                const splx::ParamInfo& p = params_[i];
                if (p.type == ffgl::kTypeText || p.type == ffgl::kTypeFile || i == preset) continue;
                float v = 0;
                if (random() % 6 == 0)
                    v = specials[random() % std::size(specials)];
                else if (p.type == ffgl::kTypeOption)
                    v = float(random() % (p.elementCount + 2));
                else
                    v = p.minValue + (p.maxValue - p.minValue) *
                                         std::uniform_real_distribution<float>(-0.2f, 1.2f)(random);
                if (p.type == ffgl::kTypeBuffer) {
                    ffgl::SetElementValue e{i, std::uint32_t(random() % 2100), ffgl::fromFloat(v)};
                    module_.callPtr(ffgl::kSetParameterElementValue, &e, layer.instance);
                } else {
                    host.setFloat(layer.instance, i, v);
                }
            }
            ++sets_;
            if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
        }
    }

    // Mostly the layer's own preset file (the trimmed text is what counts), sometimes the other
    // layers' file, none or a bad one.
    std::string presetText(std::mt19937& random, int own) const {
        const std::string& path = files_[own].path;
        switch (random() % 9) {
        case 0: return std::string();                // back to discovery: an empty set
        case 1: return std::string(kLongText, 'p');  // cut by the store, names no file
        case 2: return "  " + path + " \n";
        case 3: return (dir_ / "missing.xml").string();
        case 4: return files_[1 - own].path;
        default: return path;
        }
    }

    static std::string filterText(std::mt19937& random) {
        switch (random() % 5) {
        case 0: return std::string(kLongText, 's');
        case 1: {
            std::string bytes(random() % 300, ' ');
            for (char& c : bytes) c = static_cast<char>(1 + random() % 255);
            return bytes;
        }
        case 2: return "s1; S2 ,v";
        case 3: return ";;, ,";
        default: return std::string();
        }
    }

    double seconds_;
    std::uint32_t seed_;
    std::mt19937 random_;  // render thread only
    std::filesystem::path dir_;
    PresetFile files_[2];
    splx::GlContext gl_;
    splx::PluginModule module_;
    std::vector<splx::ParamInfo> params_;
    std::map<std::string, std::uint32_t> byName_;
    Layer layers_[kInstances];
    std::uint64_t framesWhole_ = 0, framesSlice_ = 0, replaced_ = 0;
    std::atomic<std::uint64_t> sets_{0}, checked_{0}, watched_{0};
    std::map<std::uint32_t, int> generations_;
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    std::uint32_t seed = std::random_device{}();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = std::uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--seed N]\n", argv[0]);
            return 2;
        }
    }
    return Stress(seconds, seed).run();
}
