/*
 * Makes a desktop OpenGL core context through EGL without any window or surface, either on the
 * surfaceless platform or on an EGL device chosen by its place in the queried list. The listing
 * and the creation both take their devices from queryDevices(), so a place in the one is the index
 * for the other. The display is recorded before it is initialised and the context before it is
 * made current, so a failure at a later step lets destroy() release what exists by then.
 */
#include "headless/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <glad/gl.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace splx {

namespace {
GLADapiproc eglLookup(const char* name) { return reinterpret_cast<GLADapiproc>(eglGetProcAddress(name)); }

// Mesa unloads its driver at eglTerminate or exit, although the driver still holds allocations
// through its own static data. A leak checker running after that sees them unreferenced, from
// code it can no longer name. Keeping the driver mapped, as a real host does, leaves them visible.
void keepDriverLoaded() {
    // RTLD_NOLOAD makes dlopen find only what is already mapped, and RTLD_NODELETE then pins it;
    // the handles are never closed.
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            // Zero continues the walk; any other value would end it at this object.
            return 0;
        },
        &drivers);
    // Outside the iteration, which holds the loader's lock.
    for (const std::string& path : drivers) dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
}  // namespace

GlContext::~GlContext() { destroy(); }

namespace {

// Asks twice: first for the count alone, then for the handles. A missing extension, a failed query
// or no devices all give an empty list.
std::vector<EGLDeviceEXT> queryDevices() {
    auto query = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    EGLint count = 0;
    if (!query || !query(0, nullptr, &count) || count <= 0) return {};
    std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
    if (!query(count, devices.data(), &count)) return {};
    // The second call writes back how many handles it filled, so unfilled entries are dropped.
    devices.resize(std::size_t(count));
    return devices;
}

}  // namespace

std::vector<std::string> GlContext::devices(std::string* note) {
    if (note) note->clear();
    auto deviceString =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    std::vector<std::string> names;
    for (EGLDeviceEXT device : queryDevices()) {
        // Either string may be null: without the query function, or when the device does not
        // support that name.
        const char* extensions = deviceString ? deviceString(device, EGL_EXTENSIONS) : nullptr;
        const char* node = deviceString ? deviceString(device, EGL_DRM_DEVICE_FILE_EXT) : nullptr;
        if (extensions && std::strstr(extensions, "EGL_MESA_device_software"))
            names.emplace_back("software renderer");
        else
            names.emplace_back(node ? node : "device without a name");
    }
    return names;
}

bool GlContext::create(int major, int minor, std::string* error, int device) {
    auto fail = [&](const char* what) {
        if (error) *error = what;
        destroy();
        return false;
    };
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = EGL_NO_DISPLAY;
    if (device >= 0) {
        const std::vector<EGLDeviceEXT> devices = queryDevices();
        // With two devices, places 0 and 1 pass and 2 is refused.
        if (std::size_t(device) >= devices.size()) return fail("no such EGL device");
        if (getPlatformDisplay)
            display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[std::size_t(device)], nullptr);
        if (display == EGL_NO_DISPLAY) return fail("the EGL device gives no display");
    } else {
        if (getPlatformDisplay)
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY) return fail("no EGL surfaceless display");
    }
    // Recorded before eglInitialize, so that fail() reaches this display through destroy().
    display_ = display;
    EGLint vMajor = 0, vMinor = 0;
    if (!eglInitialize(display, &vMajor, &vMinor)) return fail("eglInitialize failed");
    // EGL starts each thread on OpenGL ES; without this the context would be asked of the wrong
    // API.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("eglBindAPI(OpenGL) failed");
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // When nothing matches, configs stays 0 and the context is made with EGL_NO_CONFIG_KHR
    // instead.
    eglChooseConfig(display, configAttribs, &config, 1, &configs);
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     major,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     minor,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    EGLContext context =
        eglCreateContext(display, configs > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) return fail("eglCreateContext failed");
    context_ = context;
    // With no surface bound there is no default framebuffer to draw in, so drawing needs a
    // framebuffer object.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return fail("eglMakeCurrent failed");
    // Needs the context already current, as the entry points belong to it.
    if (!gladLoadGL(eglLookup)) return fail("GL entry points could not be loaded");
    keepDriverLoaded();
    return true;
}

void GlContext::destroy() {
    if (display_) {
        // Unbound first, because EGL puts off destroying a context while it is current on a
        // thread. With no display this is skipped, so a second call does nothing.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_) eglDestroyContext(display_, context_);
        eglTerminate(display_);
    }
    context_ = nullptr;
    display_ = nullptr;
}

}  // namespace splx
