#pragma once
// Shims for the variadic libSystem calls where Apple's calling convention differs from this
// machine's: on arm64 Apple passes every variable argument on the stack in 8-byte slots, where
// Linux uses registers first. On x86_64 both follow the same convention, and only open and fcntl,
// whose flags have other numbers, need shims.

#include <cstdint>
#include <vector>

namespace machohost {

struct Binding {
    const char* name;
    std::uint64_t address;  // 0: the glibc function or object of the same name
};

std::vector<Binding> variadicShims();

}  // namespace machohost
