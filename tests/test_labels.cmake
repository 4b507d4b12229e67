# Read by ctest after the discovered test list (a TEST_INCLUDE_FILES entry of tests/): labels the
# tests that scripts select with `ctest -L`. Each entry is a regular expression of gtest names and
# must match at least one discovered test: an entry that matches none (a test or suite renamed,
# the binary not built) becomes a failing test carrying the label, so a selection never shrinks
# in silence. The selections run with --no-tests=error besides.

# Tests with threads of their own, run under ThreadSanitizer (scripts/test-sanitizers.sh): the
# slice service with several sources and handles, files read while rewritten, parameters set from
# other threads while frames render.
set(_splx_label_threaded
  "^SliceService\\."
  "^SliceFs\\.ReadWholeFileNeverMixesTwoWrites$"
  "^HostTest\\.FramesRenderWhileOtherThreadsSetEveryParameter$")

# Tests that open a GL context and draw, run again under each OpenGL implementation
# (scripts/test-gl-implementations.sh); the fallback after a throwing draw is FrameClockTest's.
set(_splx_label_draws
  "^ShatterHost\\." "^ShatterProgram\\." "^ShatterReference\\." "^SliceLayers\\." "^SliceGeomDraw\\."
  "^SliceGeomCache\\." "^GLLayerTest\\." "^GLTest\\." "^DispatcherGL\\." "^FrameClockTest\\."
  "^HostLogTest\\." "^QuietSession\\." "^ModuleTest\\." "^ParamsTest\\." "^RegistryTest\\." "^HostTest\\."
  "^HostHabits\\."
  "^RenderToolTest\\.RendersAStill" "^RenderToolTest\\.SlicesOfTheExample" "^RenderToolTest\\.TheSameCommand"
  "^RenderToolTest\\.PngHoldsStraight" "^RenderToolTest\\.StillsAtAMoment")

# ctest knows set_tests_properties alone, which replaces a test's labels: each test's labels are
# gathered first, in _splx_labels_<index in the list>.
foreach(_splx_label threaded draws)
  foreach(_splx_pattern IN LISTS _splx_label_${_splx_label})
    set(_splx_found FALSE)
    set(_splx_index 0)
    foreach(_splx_test IN LISTS splinterix_tests_TESTS)
      if(_splx_test MATCHES "${_splx_pattern}")
        list(APPEND _splx_labels_${_splx_index} ${_splx_label})
        set(_splx_found TRUE)
      endif()
      math(EXPR _splx_index "${_splx_index} + 1")
    endforeach()
    if(NOT _splx_found)
      string(MAKE_C_IDENTIFIER "${_splx_pattern}" _splx_name)
      add_test("label_${_splx_label}_matches_nothing${_splx_name}" "${SPLX_CMAKE_COMMAND}" -E echo
        "no test of splinterix_tests matches ${_splx_pattern} (label ${_splx_label}): renamed, or not built?")
      set_tests_properties("label_${_splx_label}_matches_nothing${_splx_name}" PROPERTIES
        LABELS ${_splx_label} WILL_FAIL TRUE)
    endif()
  endforeach()
endforeach()
set(_splx_index 0)
foreach(_splx_test IN LISTS splinterix_tests_TESTS)
  if(DEFINED _splx_labels_${_splx_index})
    list(REMOVE_DUPLICATES _splx_labels_${_splx_index})
    set_tests_properties("${_splx_test}" PROPERTIES LABELS "${_splx_labels_${_splx_index}}")
  endif()
  math(EXPR _splx_index "${_splx_index} + 1")
endforeach()
