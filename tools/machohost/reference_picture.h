#pragma once
// The Linux module's steady picture and the texts it shows for each parameter, kept in a file: the
// host cross-built for aarch64 runs under qemu, where no Linux module of its own architecture is
// at hand, and compares the arm64 slice with what the x86_64 run drew from the Linux module.

#include <string>
#include <vector>

#include "host_core/ffgl_host.h"

namespace machohost {

struct ReferencePicture {
    splx::Image picture;
    std::vector<std::string> shown;  // code 7's text of each parameter, in host order
};

// Writes the file whole or not at all (a temporary file renamed over it); false with a message.
bool writeReference(const std::string& path, const ReferencePicture& reference, std::string* error);
// false with a message when the file is missing, short or not one of ours.
bool readReference(const std::string& path, ReferencePicture& reference, std::string* error);

}  // namespace machohost
