# What `cmake --install BUILD --prefix DIR` puts where.
# Linux: the module under lib/ffgl, splinterix-render under bin, the docs under
# share/doc/vyrfx-splinterix (README with its pictures, CHANGELOG, LICENSE, THIRD-PARTY-NOTICES,
# the example screen setup).
# Windows: the DLL and splinterix-render.exe at the top of the prefix; neither needs another file
# next to it.
if(WIN32)
  install(TARGETS splinterix_plugin LIBRARY DESTINATION .)
  if(TARGET splinterix-render)
    install(TARGETS splinterix-render RUNTIME DESTINATION .)
  endif()
  return()
endif()

install(TARGETS splinterix_plugin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/ffgl)
if(TARGET splinterix-render)
  install(TARGETS splinterix-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES README.md CHANGELOG.md LICENSE THIRD-PARTY-NOTICES DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES examples/stage-two-screens.xml DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
