#include <string>
#include <vector>

#include "headless/gl_context.h"
#include "host_core/wgl_context.h"

// On Windows the headless host draws in a WGL context of a hidden window (host_core/wgl_context.h),
// as the DLL's Wine test host does. context_ holds that context.
//
// WGL draws on the adapter Windows gives the program; a plain WGL context cannot be pointed at
// another (only a few workstation drivers offer WGL_NV_gpu_affinity or WGL_AMD_gpu_association).
// So a device is honoured only when it is the one OpenGL already draws on.

namespace splx {

namespace {

constexpr const char* kWhoChooses =
    "Windows, not --gpu, chooses OpenGL's adapter: the primary display's, unless Settings > System > "
    "Display > Graphics or the graphics driver's control panel names another for splinterix-render.exe";

WglContext* wglOf(void* context) { return static_cast<WglContext*>(context); }

// The adapter whose name starts the renderer's ("NVIDIA GeForce RTX 3060" of
// "NVIDIA GeForce RTX 3060/PCIe/SSE2"): the one the context draws on; -1 when it names none.
int drawingAdapter(const std::vector<std::string>& adapters, const std::string& renderer) {
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (!adapters[i].empty() && renderer.compare(0, adapters[i].size(), adapters[i]) == 0) return int(i);
    return -1;
}

std::string drawsWith(const std::string& renderer, int drawing) {
    return "OpenGL draws with " + renderer +
           (drawing >= 0 ? ", adapter " + std::to_string(drawing) : ", none of the adapters by name");
}

}  // namespace

GlContext::~GlContext() { destroy(); }

bool GlContext::create(int major, int minor, std::string* error, int device) {
    destroy();
    auto* gl = new WglContext;
    if (!gl->create(major, minor, error)) {
        delete gl;
        return false;
    }
    if (device >= 0) {
        const std::vector<std::string> adapters = WglContext::adapters();
        const int drawing = drawingAdapter(adapters, gl->renderer());
        if (device != drawing) {
            if (error)
                *error = (std::size_t(device) < adapters.size()
                              ? "--gpu " + std::to_string(device) + " (" + adapters[std::size_t(device)] + ")"
                              : "--gpu " + std::to_string(device) + " (no such adapter)") +
                         " cannot be honoured: " + drawsWith(gl->renderer(), drawing) + "; " + kWhoChooses +
                         (drawing >= 0 ? "; give --gpu " + std::to_string(drawing) + " or leave it out"
                                       : "; leave out --gpu");
            delete gl;
            return false;
        }
    }
    context_ = gl;
    return true;
}

void GlContext::destroy() {
    delete wglOf(context_);
    context_ = nullptr;
}

std::vector<std::string> GlContext::devices(std::string* note) {
    std::vector<std::string> adapters = WglContext::adapters();
    WglContext gl;
    std::string error;
    const bool drawn = gl.create(4, 1, &error);
    const int drawing = drawn ? drawingAdapter(adapters, gl.renderer()) : -1;
    if (drawing >= 0) adapters[std::size_t(drawing)] += " (OpenGL draws on this one)";
    if (note)
        *note = (drawn ? drawsWith(gl.renderer(), drawing) : "no OpenGL 4.1 context: " + error) + ". " +
                kWhoChooses + ".";
    return adapters;
}

}  // namespace splx
