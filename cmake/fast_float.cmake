# fast_float (Debian libfast-float-dev, header-only) reads the decimals in the host's files on
# every platform. Its headers are copied into the build folder so that a cross build gets them
# without the host system's /usr/include on its include path.
find_path(SPLX_FAST_FLOAT_DIR fast_float/fast_float.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${SPLX_FAST_FLOAT_DIR}/fast_float DESTINATION ${CMAKE_BINARY_DIR}/fast_float/include)
add_library(splx_fast_float INTERFACE)
target_include_directories(splx_fast_float SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/fast_float/include)
