# The test that holds an assembled file committed beside its source to that
# source: where the 68HC11 binutils were found, the file the build assembled
# must equal the committed one; elsewhere the test is skipped and says why.
#   hc11_committed_image_test(NAME BUILT COMMITTED SOURCE LABEL)
function(hc11_committed_image_test name built committed source label)
  if(NOT BUILD_TESTING)
    return()
  endif()
  if(HC11_AS AND HC11_LD AND HC11_OBJCOPY)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E compare_files ${built} ${committed})
    set_tests_properties(${name} PROPERTIES LABELS ${label})
  else()
    get_filename_component(file ${committed} NAME)
    get_filename_component(from ${source} NAME)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo
      "SKIPPED: m68hc11-as, m68hc11-ld or m68hc11-objcopy not found; ${file} not checked against ${from}")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:" LABELS ${label})
  endif()
endfunction()
