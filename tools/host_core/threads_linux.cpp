/*
 * Reads thread ids from the entry names in /proc/self/task, skipping dot entries; a directory that
 * cannot be opened gives an empty set.
 */
#include <dirent.h>

#include <cstdlib>

#include "host_core/host_habits.h"

namespace splx {

std::set<unsigned long> processThreadIds() {
    std::set<unsigned long> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ids.insert(std::strtoul(e->d_name, nullptr, 10));
        closedir(d);
    }
    return ids;
}

}  // namespace splx
