// The plug-in's whole life in a host, for the leak check (scripts/test-leaks.sh): load the module,
// initialise, instances drawing frames, parameter changes, teardown, deinitialise, unload. Twice,
// as a host that loads the plug-in again: first with "Whole Frame" instances only, so that the
// unload really unmaps the module; then in both target modes (host slices found through Documents
// and through "Preset File", a grid), which starts the slice worker and keeps the module mapped.
// The leak checker runs when the process ends.
// Usage: splinterix-lifecycle [module path] [screen-setup file]
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "headless/gl_context.h"
#include "headless/host.h"
#include "headless/test_picture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 40;
constexpr auto kFrameGap = std::chrono::milliseconds(15);  // lets the slice worker run its cycles

bool lifeCycle(const std::string& modulePath, const std::string& presetPath, bool slices) {
    splx::PluginModule module;
    std::string error;
    if (!module.load(modulePath, &error)) {
        std::fprintf(stderr, "lifecycle: cannot load %s: %s\n", modulePath.c_str(), error.c_str());
        return false;
    }
    {
        splx::HeadlessHost host(module);
        if (!host.initialise(&error)) {
            std::fprintf(stderr, "lifecycle: %s\n", error.c_str());
            return false;
        }
        host.queryParameters();
        const auto index = [&](const char* name) {
            return static_cast<std::uint32_t>(host.findParameter(name));
        };
        // Whole frame; host slices found by discovery; host slices from "Preset File"; a grid.
        std::vector<void*> instances;
        for (int i = 0; i < (slices ? 4 : 2); ++i) {
            void* fx = host.instantiate(160, 90);
            if (!fx) {
                std::fprintf(stderr, "lifecycle: the plug-in refused an instance\n");
                return false;
            }
            instances.push_back(fx);
            host.setFloat(fx, index("Target"), slices && i > 0 ? 1.0f : 0.0f);
            if (i == 2) host.setText(fx, index("Preset File"), presetPath.c_str());
            if (i == 3) host.setFloat(fx, index("Slices"), 1.0f);
        }
        host.setInput(splx::makeTestPicture(160, 90));
        for (int f = 0; f < kFrames; ++f) {
            for (void* fx : instances) {
                if (f == kFrames / 2) {
                    host.press(fx, index("Hit"));
                    host.press(fx, index("Reload Slices"));
                    host.setText(fx, index("Name Filter"), "panel; Screen");
                }
                if (host.processFrame(fx) != ffgl::kSuccess) {
                    std::fprintf(stderr, "lifecycle: a frame failed\n");
                    return false;
                }
            }
            std::this_thread::sleep_for(kFrameGap);
        }
        for (void* fx : instances) host.deinstantiate(fx);
        host.clearInput();
        host.deinitialise();
    }
    module.unload();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string modulePath = argc > 1 ? argv[1] : SPLX_MODULE_PATH;
    const std::string setup = argc > 2 ? argv[2] : SPLX_SOURCE_DIR "/examples/stage-two-screens.xml";
    const fs::path home = fs::temp_directory_path() / ("splx-lifecycle-" + std::to_string(::getpid()));
    const fs::path preferences = home / "Documents" / "Resolume Arena" / "Preferences";
    fs::create_directories(preferences);
    fs::copy_file(setup, preferences / "AdvancedOutput.xml");
    fs::copy_file(setup, home / "Preset File.xml");
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");

    splx::GlContext gl;
    std::string error;
    if (!gl.create(4, 1, &error)) {
        std::fprintf(stderr, "lifecycle: %s\n", error.c_str());
        return 1;
    }
    bool ok = true;
    for (int round = 0; round < 2 && ok; ++round)
        ok = lifeCycle(modulePath, (home / "Preset File.xml").string(), round == 1);
    gl.destroy();
    std::error_code ec;
    fs::remove_all(home, ec);
    if (ok) std::printf("lifecycle: two load-to-unload rounds done\n");
    return ok ? 0 : 1;
}
