# Cross-build of the macOS plug-in's aarch64 slice (see cmake/macos/toolchain.cmake).
set(SPLX_MACOS_TARGET aarch64-macos.11.0)
include(${CMAKE_CURRENT_LIST_DIR}/macos/toolchain.cmake)
