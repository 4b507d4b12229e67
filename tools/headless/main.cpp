// Loads the built plug-in module in the headless host and writes one processed frame of the
// built-in picture to a PNG.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "headless/egl_context.h"
#include "headless/host.h"
#include "headless/png_io.h"
#include "headless/test_picture.h"

// Takes the output path and the module path, both optional, and returns 1 on any failure. Locals
// are destroyed in reverse order, so the host goes before the module whose code it calls, and the
// module before the GL context.
int main(int argc, char** argv) {
    std::string out = argc > 1 ? argv[1] : "splinterix-frame.png";
    std::string modulePath = argc > 2 ? argv[2] : SPLX_MODULE_PATH;
    int width = 960, height = 540, frames = 12;

    splx::EglContext gl;
    std::string error;
    if (!gl.create(4, 1, &error)) {
        std::fprintf(stderr, "splinterix-headless: %s\n", error.c_str());
        return 1;
    }
    splx::PluginModule module;
    if (!module.load(modulePath, &error)) {
        std::fprintf(stderr, "splinterix-headless: cannot load %s: %s\n", modulePath.c_str(), error.c_str());
        return 1;
    }
    int rc = 0;
    {
        splx::HeadlessHost host(module);
        if (!host.initialise(&error)) {
            std::fprintf(stderr, "splinterix-headless: %s\n", error.c_str());
            return 1;
        }
        host.queryParameters();
        void* instance = host.instantiate(width, height);
        if (!instance) {
            std::fprintf(stderr, "splinterix-headless: the plug-in refused to instantiate\n");
            return 1;
        }
        host.setInput(splx::makeTestPicture(width, height));
        // The input stays the same for all 12 frames, and only the output after the last one is
        // written. The first failed frame ends the loop.
        for (int i = 0; i < frames && rc == 0; ++i)
            if (host.processFrame(instance) != ffgl::kSuccess) rc = 1;
        // A failed frame skips the PNG but not the teardown below, which is why rc is carried
        // along instead of returning here.
        if (rc == 0 && !splx::writePng(out, host.readOutput(), &error)) {
            std::fprintf(stderr, "splinterix-headless: %s\n", error.c_str());
            rc = 1;
        }
        // The instance ends before the host's session does, the reverse of the order in which they
        // were started.
        host.deinstantiate(instance);
        host.clearInput();
        host.deinitialise();
    }
    if (rc == 0) std::printf("wrote %s\n", out.c_str());
    return rc;
}
