# Project-wide warning flags; applied to our own targets only (not to Duktape). Headers of
# installed libraries come in as system headers and stay quiet.
function(vantrel_warnings target)
  # Designated initializers leave the absent optional parameters out on purpose.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror=return-type
                         -Wno-missing-field-initializers)
  # Stricter checks: no shadowed names, no C-style casts, no base class that deletes through
  # a non-virtual destructor, no hidden virtual overloads, standard C++ only.
  target_compile_options(${target} PRIVATE -Wshadow -Wnon-virtual-dtor -Wold-style-cast
                         -Wcast-align -Woverloaded-virtual -Wpedantic)
  # GCC 12 warns falsely of overlapping copies in std::string's operator+ at -O3 (its bug
  # 105329, fixed in GCC 13): the optimised build would not build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(VANTREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
option(VANTREL_WERROR "Treat warnings as errors" ON)
