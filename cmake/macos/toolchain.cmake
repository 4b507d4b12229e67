# Cross-build of the macOS plug-in for one architecture: zig c++ compiles (Zig 0.11's clang with
# the macOS headers and libc++ it ships), link-bundle.sh links with ld64.lld. Included by
# cmake/aarch64-macos.cmake and cmake/x86_64-macos.cmake, which set SPLX_MACOS_TARGET.
# The compiler is installed on first use into SPLX_MACOS_TOOLS (default build-macos/toolchain),
# shared by both architectures.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20)  # Darwin 20 is macOS 11
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${SPLX_MACOS_TARGET}")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CMAKE_SYSTEM_PROCESSOR arm64)
  # Zig omits the frame pointer on arm64 in optimised code; Apple's arm64 ABI wants the frame
  # record chain (crash reports and profilers walk it), and without it clang describes most
  # functions by DWARF unwind entries instead of compact ones. link-bundle.sh builds Zig's
  # runtime archives the same way.
  string(APPEND CMAKE_C_FLAGS_INIT " -fno-omit-frame-pointer")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -fno-omit-frame-pointer")
endif()

get_filename_component(_splx_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
if(NOT SPLX_MACOS_TOOLS)
  if(DEFINED ENV{SPLX_MACOS_TOOLS})
    set(SPLX_MACOS_TOOLS "$ENV{SPLX_MACOS_TOOLS}")
  else()
    set(SPLX_MACOS_TOOLS "${_splx_root}/build-macos/toolchain")
  endif()
endif()
set(SPLX_MACOS_TOOLS "${SPLX_MACOS_TOOLS}" CACHE PATH "Folder of the Zig toolchain for the macOS build")
# try_compile projects see the same folder and target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SPLX_MACOS_TOOLS SPLX_MACOS_TARGET)
set(ENV{SPLX_MACOS_TOOLS} "${SPLX_MACOS_TOOLS}")

if(NOT EXISTS "${SPLX_MACOS_TOOLS}/bin/${SPLX_MACOS_TARGET}-c++")
  execute_process(COMMAND bash "${_splx_root}/scripts/install-macos-toolchain.sh" "${SPLX_MACOS_TOOLS}"
                  RESULT_VARIABLE _splx_result)
  if(NOT _splx_result EQUAL 0)
    message(FATAL_ERROR "Installing the macOS toolchain into ${SPLX_MACOS_TOOLS} failed")
  endif()
endif()

set(CMAKE_C_COMPILER "${SPLX_MACOS_TOOLS}/bin/${SPLX_MACOS_TARGET}-cc")
set(CMAKE_CXX_COMPILER "${SPLX_MACOS_TOOLS}/bin/${SPLX_MACOS_TARGET}-c++")
# The target triple already says the architecture and the minimum system; no SDK to look for.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
# CMake identifies the compiler and runs its checks without linking (given a target, it tries
# "-c --target=" first): a linked check would make Zig build a second, unoptimised libc++ for
# every architecture, minutes each.
set(CMAKE_C_COMPILER_TARGET ${SPLX_MACOS_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${SPLX_MACOS_TARGET})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The module link goes through link-bundle.sh (rule set after CMake's Darwin defaults).
set(SPLX_MACOS_LINK "${CMAKE_CURRENT_LIST_DIR}/link-bundle.sh")
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX "${CMAKE_CURRENT_LIST_DIR}/link-rules.cmake")
