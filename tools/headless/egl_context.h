#pragma once
// A GL 4.1 core context without a display: EGL's surfaceless platform (Mesa llvmpipe here).

#include <string>

namespace splx {

class EglContext {
public:
    EglContext() = default;
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    // Creates the context, makes it current on this thread and loads the host's GL entry points.
    bool create(int major = 4, int minor = 1, std::string* error = nullptr);
    void destroy();
    bool valid() const { return context_ != nullptr; }

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace splx
