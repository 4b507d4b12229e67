#pragma once
// libSystem as the bundle sees it, on glibc: every import the bundle may bind, by its Mach-O name,
// either straight to the glibc function of the same meaning or to a small shim where the two
// systems differ (record layouts, constants, static initialisers, globals). A name not in the table
// is refused, so a new libSystem call in the bundle fails the run rather than misbehaving later.

#include <cstdint>
#include <string>

#include "machohost/compact_unwind.h"
#include "machohost/macho_image.h"

namespace machohost {

// The image and its unwind table, for dladdr and for the unwinding report. Set before binding.
void setShimImage(const MachOImage* image, const CompactUnwind* unwind);
// The address an import binds to; 0 when the name is unknown.
std::uint64_t resolveImport(const std::string& name, bool weak);

// The bundle's dlopen of the OpenGL framework opens this library instead.
void setGLLibrary(const char* soname);

// Makes the bundle's next allocation on the calling thread after `skip` successful ones fail (one
// failure, then normal again; the plug-in's own threads allocate as usual); -1 disarms.
void failAllocationAfter(long skip);
// Allocations refused so far.
int refusedAllocations();
// Exceptions the bundle has thrown so far (each reaches the unwinder through this host).
int exceptionsRaised();

// True once the bundle asked to keep itself loaded (dlopen of its own path with RTLD_NODELETE).
bool bundlePinnedItself();
// True once the bundle opened the OpenGL framework.
bool openGLFrameworkOpened();
// The last exception the unwinder could not carry, as a report ("" when none).
std::string unwindFailure();

}  // namespace machohost
