#pragma once
// How the commands speak on standard error: every line starts with the tool's name.

#include <cstdio>
#include <string>

#include "splinterix-render/request/options.h"

namespace splx {

inline int fail(const std::string& message) {
    std::fprintf(stderr, "splinterix-render: %s\n", message.c_str());
    return kExitFailure;
}

inline int usage(const std::string& message) {
    std::fprintf(stderr, "splinterix-render: %s\n", message.c_str());
    return kExitUsage;
}

inline void note(const std::string& message) {
    std::fprintf(stderr, "splinterix-render: note: %s\n", message.c_str());
}

// Something the render goes on with, but that changes what it writes.
inline void warn(const std::string& message) {
    std::fprintf(stderr, "splinterix-render: warning: %s\n", message.c_str());
}

}  // namespace splx
