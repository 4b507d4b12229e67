#include <string>
#include <vector>

#include "headless/egl_context.h"
#include "host_core/wgl_context.h"

// On Windows the headless host draws in a WGL context of a hidden window (host_core/wgl_context.h),
// as the DLL's Wine test host does; EGL has no place there. context_ holds that context.

namespace splx {

namespace {

WglContext* wglOf(void* context) { return static_cast<WglContext*>(context); }

}  // namespace

EglContext::~EglContext() { destroy(); }

// device: one of eglDevices(); WGL draws on the adapter of the desktop's window, so any index draws
// on that one.
bool EglContext::create(int major, int minor, std::string* error, int /*device*/) {
    destroy();
    auto* gl = new WglContext;
    if (!gl->create(major, minor, error)) {
        delete gl;
        return false;
    }
    context_ = gl;
    return true;
}

void EglContext::destroy() {
    delete wglOf(context_);
    context_ = nullptr;
}

std::vector<std::string> EglContext::eglDevices() { return WglContext::adapters(); }

}  // namespace splx
