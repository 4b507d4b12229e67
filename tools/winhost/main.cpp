// The Windows test host. Loads "Vyr FX Splinterix.dll" (from the path given as the first argument,
// else from this program's own folder) with LoadLibraryW, drives it like a VJ host in a hidden
// window's WGL 4.1 core context, and checks what it draws and the GL state it hands back:
// "Whole Frame" breaks the picture; "Each Slice" breaks only the slices of the preset that the
// host's preferences file names, found through the Documents folder, and follows a rewrite of
// that preset. Prints one line per check and a closing "winhost: N passed, M failed"; exits 1
// when any check failed.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_core/each_slice.h"
#include "host_core/host_checks.h"
#include "host_core/host_habits.h"
#include "host_core/host_script.h"
#include "host_core/wgl_context.h"
#include "host_files.h"
#include "plugin_module.h"

namespace winhost {
namespace {

using splx::BoxMatch;
using splx::Checks;
using splx::fixed;
using splx::Image;
using splx::kCompositionHeight;
using splx::kCompositionWidth;
using splx::kHostHeight;
using splx::kHostWidth;
using splx::kMinChangedShare;
using splx::presetWithSlices;
using splx::SliceRect;
using Host = splx::FfglHost;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::set<DWORD> processThreads() {
    std::set<DWORD> ids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(te.th32ThreadID);
    CloseHandle(snap);
    return ids;
}

std::wstring dllPath() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring path;
    if (argv && argc > 1) path = argv[1];
    LocalFree(argv);
    if (!path.empty()) return path;
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), DWORD(self.size())));
    return self.substr(0, self.find_last_of(L"\\/") + 1) + L"Vyr FX Splinterix.dll";
}

bool hasNonAscii(const std::wstring& s) {
    return std::any_of(s.begin(), s.end(), [](wchar_t c) { return c > 0x7F; });
}

int logMessages = 0;
std::string lastLogMessage;
void __stdcall countLog(const char* message) {
    ++logMessages;
    lastLogMessage = message ? message : "";
}

// The host's sequence, phase by phase, on one instance of the DLL; each phase's checks say what it
// found. A phase that leaves nothing for the next to work on answers false.
class Sequence {
public:
    int run();

private:
    bool load();
    bool makeInstance();
    void discoveredSlices();
    void rewrittenPreset();
    void devicePaths();
    void teardown();

    Checks c{"winhost"};
    PluginModule module;
    std::unique_ptr<Host> host;
    splx::SequenceParams params;
    std::uint32_t spectrumSize = 0;
    splx::WglContext gl;
    Image picture;
    void* fx = nullptr;
    std::unique_ptr<splx::SlicePoll> poll;
    WindowsFiles files;
    std::unique_ptr<splx::EachSlice> scenario;
    std::set<DWORD> workerThreads;
    int saidDevices = 0;
};

int Sequence::run() {
    if (!load() || !makeInstance()) return c.finish();
    splx::checkWholeFrame(c, *host, fx, params.target, picture);
    poll = std::make_unique<splx::SlicePoll>(*host, fx, picture);
    scenario = std::make_unique<splx::EachSlice>(c, files, *host, fx, *poll, params);
    discoveredSlices();
    rewrittenPreset();
    scenario->chosen();
    devicePaths();
    teardown();
    return c.finish();
}

// LoadLibraryW, the exports, code 0, code 34 and the parameters the sequence uses.
bool Sequence::load() {
    const std::wstring path = dllPath();
    c.check(path.find(L' ') != std::wstring::npos && hasNonAscii(path),
            "the DLL lies in a folder whose path has spaces and non-ASCII letters", toUtf8(path));
    std::string error;
    if (!c.check(module.load(path, &error), "LoadLibraryW loads the DLL and plugMain resolves", error))
        return false;
    c.check(module.hasLogCallback(), "SetLogCallback is exported");
    module.setLogCallback(&countLog);
    splx::checkInfo(
        c, static_cast<const ffgl::PluginInfo*>(module.call(ffgl::kGetInfo, ffgl::fromUInt(0)).PointerValue));
    if (!c.check(module.callUInt(ffgl::kInitialiseV2, 0) == ffgl::kSuccess, "code 34 initialises"))
        return false;
    host = std::make_unique<Host>(module);
    const std::vector<splx::ParamInfo> all = host->queryParameters();
    params = splx::checkParameters(c, all);
    spectrumSize = params.audio >= 0 ? all[std::size_t(params.audio)].elementCount : 0;
    return params.target >= 0;
}

// The hidden window's GL context, the input picture and code 18.
bool Sequence::makeInstance() {
    std::string error;
    if (!c.check(gl.create(4, 1, &error), "a hidden window gets a WGL 4.1 core context", error)) return false;
    c.note("GL " + std::to_string(gl.major()) + "." + std::to_string(gl.minor()) + " on " + gl.renderer());
    picture = splx::makePicture(kHostWidth, kHostHeight);
    host->setInput(picture, 13, 7);
    host->setSpectrum(std::vector<float>(spectrumSize, 0.02f));
    fx = host->instantiate(kHostWidth, kHostHeight);
    if (!c.check(fx != nullptr, "code 18 makes an instance")) {
        host->release();
        return false;
    }
    const auto afterCreate = host->checkCleanState();
    c.check(afterCreate.empty(), "the GL state is clean after code 18",
            afterCreate.empty() ? "" : afterCreate.front());
    return true;
}

// Each Slice: the host's files go where the host keeps them before the first per-slice frame
// starts the plug-in's file worker, which finds them through Documents.
void Sequence::discoveredSlices() {
    const std::wstring docs = documentsFolder();
    c.check(docs.find(L' ') != std::wstring::npos && hasNonAscii(docs),
            "Documents lies in a user folder whose path has spaces and non-ASCII letters", toUtf8(docs));
    const std::set<DWORD> threadsBefore = processThreads();
    scenario->discovered();
    workerThreads = splx::newThreads(threadsBefore, processThreads());
}

// One slice moved: the rewritten preset replaces the boxes.
void Sequence::rewrittenPreset() {
    std::vector<SliceRect>& slices = scenario->slices;
    slices[1] = {"Rechts", 360, 40, 600, 160};
    const std::string movedPreset =
        presetWithSlices(splx::kEachSlicePresetName, kCompositionWidth, kCompositionHeight, slices);
    const std::wstring presetPath = toWide(scenario->presetPath);
    const std::int64_t firstWrite = lastWriteTime(presetPath);
    bool rewritten = writeWholeFile(presetPath, movedPreset);
    // On a file system with coarse write times the rewrite may keep the first write's time, and the
    // plug-in rightly takes such a file for unchanged: write again until the time moves on.
    for (int i = 0; rewritten && lastWriteTime(presetPath) == firstWrite && i < 25; ++i) {
        Sleep(100);
        rewritten = writeWholeFile(presetPath, movedPreset);
    }
    c.check(rewritten && lastWriteTime(presetPath) != firstWrite,
            "the preset is rewritten with one slice moved");
    BoxMatch match;
    const double moved = poll->until(slices, match);
    if (moved >= 0) c.note("moved slice found after " + fixed(moved) + " s");
    c.check(moved >= 0, "Each Slice follows the rewritten preset", match.describe());
}

// Paths Windows takes for devices, among them a named pipe that never answers: each refused at
// once and said once in the host's log, the whole view drawn meanwhile, and the discovered
// slices still followed afterwards.
void Sequence::devicePaths() {
    const std::wstring pipeName = L"\\\\.\\pipe\\splinterix-winhost";
    const HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                         4096, 4096, 0, nullptr);
    c.check(pipe != INVALID_HANDLE_VALUE, "a named pipe is made to stand for a file that never answers");
    const std::string devices[] = {"NUL", "con", scenario->documents + "\\COM1.xml", toUtf8(pipeName)};
    for (const std::string& device : devices) {
        const int logBefore = logMessages;
        double slowestFrame = 0;
        const bool set = host->setText(fx, std::uint32_t(params.presetFile), device.c_str());
        const auto start = Clock::now();
        while (secondsSince(start) < 1.5) {
            const auto frameStart = Clock::now();
            poll->frame();
            slowestFrame = std::max(slowestFrame, secondsSince(frameStart));
            Sleep(15);
        }
        const bool saidOnce = logMessages == logBefore + 1 &&
                              lastLogMessage.find(device + ": not a regular file") != std::string::npos;
        saidDevices += logMessages - logBefore;
        const double share = changedShare(host->readOutput(), picture);
        c.check(set && saidOnce && slowestFrame < 0.5 && share >= kMinChangedShare,
                "\"Preset File\" " + device + " is refused at once, said once, and the whole view is drawn",
                std::to_string(logMessages - logBefore) + " messages, last \"" + lastLogMessage +
                    "\", slowest frame " + fixed(slowestFrame) + " s, changed share " + fixed(share));
    }
    BoxMatch match;
    const double back =
        host->setText(fx, std::uint32_t(params.presetFile), "") ? poll->until(scenario->slices, match) : -1.0;
    c.check(back >= 0, "after the device paths the discovered slices come back", match.describe());
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    c.check(poll->frames.firstProblem.empty(), "Each Slice frames succeed and hand back a clean GL state",
            poll->frames.firstProblem);
}

// 19 with the context current, 2, then the DLL goes: the worker must be gone by then.
void Sequence::teardown() {
    splx::checkRelease(c, module, *host, fx);
    const auto unloadStart = Clock::now();
    c.check(module.callUInt(ffgl::kDeinitialise, 0) == ffgl::kSuccess, "code 2 deinitialises");
    c.note("code 2 took " + fixed(secondsSince(unloadStart)) + " s");
    splx::checkWorkerGone(c, workerThreads, processThreads());
    const auto habitsStart = Clock::now();
    splx::runHostHabits(c, module, {[] {
                            std::set<unsigned long> ids;
                            for (DWORD id : processThreads()) ids.insert(id);
                            return ids;
                        }});
    c.note("the host habits took " + fixed(secondsSince(habitsStart)) + " s");
    c.check(logMessages == saidDevices, "nothing but the device paths was written to the host's log",
            std::to_string(logMessages) + " messages, the last \"" + lastLogMessage + "\"");
    c.check(module.unload(), "FreeLibrary releases the DLL");
    // Anything of the DLL still running would now fault in unmapped code and end the process.
    Sleep(1500);
    host->release();
    gl.destroy();
}

}  // namespace
}  // namespace winhost

int main() { return winhost::Sequence().run(); }
