# Cross-build of the macOS plug-in's x86_64 slice (see cmake/macos/toolchain.cmake).
set(SPLX_MACOS_TARGET x86_64-macos.11.0)
include(${CMAKE_CURRENT_LIST_DIR}/macos/toolchain.cmake)
