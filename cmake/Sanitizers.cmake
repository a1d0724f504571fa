# Sanitizer flags for the whole build, chosen by VANTREL_SANITIZE.
if(VANTREL_SANITIZE)
  add_compile_options(-fsanitize=${VANTREL_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${VANTREL_SANITIZE})
  if(VANTREL_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Adds every test executable found as tests/<folder>/*_test.cpp, one executable each,
# so that a broken test file never stops the others from building. Each test carries one
# label, the folder's (LABELS); executables named in THREADS (and every *threads_test)
# carry "<folder>-threads" instead, which `ctest -L threads` (the ThreadSanitizer run)
# selects and `ctest -L <folder>` still finds. One label, because a list would not
# survive gtest_discover_tests' argument parsing. The target `threads_tests` builds
# exactly the executables that carry a "-threads" label, for the ThreadSanitizer run.
function(vantrel_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;THREADS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS test_sources)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vantrel_test_support GTest::gtest GTest::gtest_main
                          GTest::gmock)
    vantrel_warnings(${name})
    set(label ${ARG_LABELS})
    if(name IN_LIST ARG_THREADS OR name MATCHES "threads_test$")
      set(label ${label}-threads)
      add_dependencies(threads_tests ${name})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
  endforeach()
endfunction()
