# Sanitizer flags for the whole build, chosen by VANTREL_SANITIZE. Line tables (-g1) are
# all the sanitizers' reports need, and far quicker to build and link than full debug
# information. ThreadSanitizer's build is optimised a little (-O1), as its authors advise;
# more would only make it slower to build.
if(VANTREL_SANITIZE)
  add_compile_options(-fsanitize=${VANTREL_SANITIZE} -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=${VANTREL_SANITIZE})
  if(VANTREL_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  if(VANTREL_SANITIZE STREQUAL "thread")
    add_compile_options(-O1)
  endif()
endif()
