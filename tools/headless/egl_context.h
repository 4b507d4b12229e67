#pragma once
// A GL 4.1 core context without a display: EGL's surfaceless platform (Mesa llvmpipe here).

#include <string>
#include <vector>

namespace splx {

class EglContext {
public:
    EglContext() = default;
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    // Creates the context, makes it current on this thread and loads the host's GL entry points.
    // device: one of eglDevices() by its place; -1: EGL's surfaceless platform.
    bool create(int major = 4, int minor = 1, std::string* error = nullptr, int device = -1);
    void destroy();
    bool valid() const { return context_ != nullptr; }

    // The machine's EGL devices (GPUs and the software renderer), each described by its DRM node
    // or "software renderer"; empty when EGL cannot list them.
    static std::vector<std::string> eglDevices();

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace splx
