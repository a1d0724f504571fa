# Debian's hardening flags (dpkg-buildflags with hardening=+all), for the optimised tree
# that the Debian package is made from (VANTREL_HARDENED, set by the "optimised" preset):
# the stack protector, _FORTIFY_SOURCE, format checks, source paths made relative, full
# RELRO and immediate binding (-z relro -z now); the compiler makes a position-independent
# executable by default. They are asked for at each configure, from the source folder (so
# that the source paths map to "."), and join the flags of the build type, so a tree
# configured again keeps them and an older tree cannot bring other flags into the package.
option(VANTREL_HARDENED "Build with Debian's hardening flags (dpkg-buildflags)" OFF)
if(VANTREL_HARDENED)
  find_program(VANTREL_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT VANTREL_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "VANTREL_HARDENED needs dpkg-buildflags (package dpkg-dev)")
  endif()
  set(ENV{DEB_BUILD_MAINT_OPTIONS} hardening=+all)
  foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${VANTREL_DPKG_BUILDFLAGS} --get ${kind}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE _vantrel_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  # The preprocessor's flags join the compile flags, as a Debian package build has them.
  string(APPEND CMAKE_C_FLAGS " ${_vantrel_CFLAGS} ${_vantrel_CPPFLAGS}")
  string(APPEND CMAKE_CXX_FLAGS " ${_vantrel_CXXFLAGS} ${_vantrel_CPPFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${_vantrel_LDFLAGS}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${_vantrel_LDFLAGS}")
endif()
