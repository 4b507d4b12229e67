# Cross-build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu): the Mach-O
# test host that runs the bundle's arm64 slice under qemu-aarch64. SPLX_ARM64_GL_ROOT is the folder
# scripts/fetch-arm64-mesa.sh unpacked Debian's arm64 GL packages into; the EGL headers and
# libEGL.so come from there, and so do the libraries they need at link time.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SPLX_ARM64_GL_ROOT)
# The flags are command-line text, so the folder is quoted: a checkout's path may hold spaces.
if(SPLX_ARM64_GL_ROOT)
  set(CMAKE_C_FLAGS_INIT "-isystem \"${SPLX_ARM64_GL_ROOT}/usr/include\"")
  set(CMAKE_CXX_FLAGS_INIT "-isystem \"${SPLX_ARM64_GL_ROOT}/usr/include\"")
  set(lib ${SPLX_ARM64_GL_ROOT}/usr/lib/aarch64-linux-gnu)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "\"-L${lib}\" \"-Wl,-rpath-link,${lib}\"")
endif()
