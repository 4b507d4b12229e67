# The GL loader is generated into the build folder by Debian's glad (python3-glad).
# --reproducible keeps it offline: it uses the Khronos registry that ships with the package.
find_program(GLAD_EXECUTABLE glad REQUIRED)
set(SPLX_GLAD_DIR ${CMAKE_BINARY_DIR}/glad)
add_custom_command(
  OUTPUT ${SPLX_GLAD_DIR}/src/gl.c ${SPLX_GLAD_DIR}/include/glad/gl.h
  COMMAND ${GLAD_EXECUTABLE} --quiet --reproducible --api gl:core=4.1 --extensions ""
          --out-path ${SPLX_GLAD_DIR} c --loader
  COMMENT "Generating the OpenGL 4.1 core loader with glad"
  VERBATIM)
add_library(splx_glad STATIC ${SPLX_GLAD_DIR}/src/gl.c)
target_include_directories(splx_glad SYSTEM PUBLIC ${SPLX_GLAD_DIR}/include)
set_target_properties(splx_glad PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
