#pragma once
// What the part files ask of the operating system, one file per platform (part_file_posix.cpp):
// the portable naming and leftover rules in part_file.cpp are built on these.

#include <cstdint>
#include <string>

namespace splx {

// This process's id, as part names carry it.
long currentProcess();
// True when no process `pid` runs any more: its parts are leftovers.
bool processGone(long pid);
// Random bits for a part's name; never fails (falls back to the time and the pid).
std::uint32_t randomBits();
// "<path>.<pid>-<random>.part", private to this process (part_file.cpp).
std::string partName(const std::string& path);

}  // namespace splx
