# The version resources of the DLL and of splinterix-render.exe (Explorer: Properties > Details),
# filled from project(... VERSION) so that the version lives in one place. Included for Windows
# builds only.
enable_language(RC)
set(SPLX_VERSION_NUMBERS "")
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number "${PROJECT_VERSION_${part}}")
  if(number STREQUAL "")
    set(number 0)
  endif()
  list(APPEND SPLX_VERSION_NUMBERS ${number})
endforeach()
list(JOIN SPLX_VERSION_NUMBERS "," SPLX_VERSION_COMMAS)

# splx_version_resource(OUT FILE FILETYPE DESCRIPTION INTERNAL): writes the resource script of the
# file named FILE (FILETYPE 0x1 a program, 0x2 a DLL) and sets OUT to its path.
function(splx_version_resource out file type description internal)
  set(SPLX_RC_FILENAME "${file}")
  set(SPLX_RC_FILETYPE "${type}")
  set(SPLX_RC_DESCRIPTION "${description}")
  set(SPLX_RC_INTERNAL "${internal}")
  string(MAKE_C_IDENTIFIER "${internal}" stem)
  set(rc ${CMAKE_BINARY_DIR}/version_${stem}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  set(${out} ${rc} PARENT_SCOPE)
endfunction()

get_target_property(SPLX_MODULE_NAME splinterix_plugin OUTPUT_NAME)
splx_version_resource(SPLX_VERSION_RC "${SPLX_MODULE_NAME}.dll" 0x2
  "VyrFX Splinterix: shattered glass video effect (FFGL 2 plug-in)" Splinterix)
