# Project-wide warning flags; applied to our own targets only (not to Duktape).
function(vantrel_warnings target)
  # Designated initializers leave the absent optional parameters out on purpose.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror=return-type
                         -Wno-missing-field-initializers)
  if(VANTREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
option(VANTREL_WERROR "Treat warnings as errors" ON)
