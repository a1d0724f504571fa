# How the test executables are built and registered with CTest; included from
# tests/CMakeLists.txt.
#
# Every GoogleTest case of an executable becomes a CTest test of its own
# (vantrel_register_tests), with
#   - one label: the folder's, or "<folder>-threads" for an executable that exercises
#     threads, which `ctest -L threads` (the ThreadSanitizer run) selects and
#     `ctest -L <folder>` still finds (one label, because a list would not survive
#     gtest_discover_tests' argument parsing);
#   - a timeout of its own (TIMEOUT, 60 s unless given): a case that hangs is ended and
#     named in CTest's output, and the rest of the suite goes on;
#   - the suite's server it USES, if any: "x-server" (an Xvfb display) or "sound-server"
#     (PulseAudio with a null sink). Each is a CTest fixture, started once per run before
#     the first test that needs it and ended after the last (tests/support/x_server.sh,
#     sound_server.sh), used by one test at a time (a resource lock of the same name), and
#     named to the test in VANTREL_TEST_X_SERVER or VANTREL_TEST_SOUND_SERVER.

set(VANTREL_TEST_SERVERS ${PROJECT_BINARY_DIR}/tests/servers)

# The suite's servers, as CTest fixtures.
foreach(server x-server sound-server)
  string(REPLACE "-" "_" script ${server})
  foreach(action start stop)
    add_test(NAME servers.${server}.${action}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/support/${script}.sh ${action}
                     ${VANTREL_TEST_SERVERS}/${server})
  endforeach()
  set_tests_properties(servers.${server}.start PROPERTIES FIXTURES_SETUP ${server} TIMEOUT 60)
  set_tests_properties(servers.${server}.stop PROPERTIES FIXTURES_CLEANUP ${server} TIMEOUT 60)
endforeach()

# Registers the GoogleTest cases of `target` with CTest, as said above:
#   vantrel_register_tests(TARGET LABEL label [USES server] [TIMEOUT seconds])
function(vantrel_register_tests target)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;USES" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  set(properties LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
  if(ARG_USES)
    if(NOT ARG_USES MATCHES "^(x-server|sound-server)$")
      message(FATAL_ERROR "vantrel_register_tests: no server '${ARG_USES}'")
    endif()
    string(TOUPPER ${ARG_USES} variable)
    string(REPLACE "-" "_" variable VANTREL_TEST_${variable})
    list(APPEND properties FIXTURES_REQUIRED ${ARG_USES} RESOURCE_LOCK ${ARG_USES} ENVIRONMENT
         ${variable}=${VANTREL_TEST_SERVERS}/${ARG_USES})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# Adds every test executable found as tests/<folder>/*_test.cpp, one executable each,
# so that a broken test file never stops the others from building:
#   vantrel_add_tests(LIBS libraries... LABELS folder [THREADS names...]
#                     [X_SERVER names...] [SOUND_SERVER names...])
# Executables named in THREADS (and every *threads_test) carry the "-threads" label and
# join the target `threads_tests`, which builds exactly those for the ThreadSanitizer
# run; those named in X_SERVER or SOUND_SERVER use that server of the suite.
function(vantrel_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;THREADS;X_SERVER;SOUND_SERVER" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS test_sources)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} vantrel_test_support GTest::gtest
                          GTest::gtest_main GTest::gmock)
    vantrel_warnings(${name})
    set(label ${ARG_LABELS})
    if(name IN_LIST ARG_THREADS OR name MATCHES "threads_test$")
      set(label ${label}-threads)
      add_dependencies(threads_tests ${name})
    endif()
    set(uses)
    if(name IN_LIST ARG_X_SERVER)
      set(uses USES x-server)
    elseif(name IN_LIST ARG_SOUND_SERVER)
      set(uses USES sound-server)
    endif()
    vantrel_register_tests(${name} LABEL ${label} ${uses})
  endforeach()
endfunction()
