# The alert tone that the watch cycle plays on a hit: a short 880 Hz tone made with sox
# at build time and placed as data/发现目标.mp3 beside the program, in the build tree
# (next to the `vantrel` executable); installed as share/vantrel/发现目标.mp3, where the
# installed program looks for it.
# Included from src/app/CMakeLists.txt after the `vantrel` target is defined.

include(GNUInstallDirs)

set(VANTREL_ALERT_TONE_NAME "发现目标.mp3")
set(VANTREL_ALERT_TONE "${CMAKE_CURRENT_BINARY_DIR}/data/${VANTREL_ALERT_TONE_NAME}")

find_program(VANTREL_SOX sox)
set(_vantrel_sox_mp3 FALSE)
if(VANTREL_SOX)
  # sox lists the formats it can write; MP3 needs the libsox-fmt-mp3 package.
  execute_process(COMMAND ${VANTREL_SOX} --help OUTPUT_VARIABLE _sox_help ERROR_QUIET)
  if(_sox_help MATCHES "AUDIO FILE FORMATS:[^\n]* mp3")
    set(_vantrel_sox_mp3 TRUE)
  endif()
endif()

if(_vantrel_sox_mp3)
  add_custom_command(
    OUTPUT "${VANTREL_ALERT_TONE}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/data"
    COMMAND ${VANTREL_SOX} -n -r 44100 -c 1 "${VANTREL_ALERT_TONE}" synth 0.5 sine 880
    COMMENT "Making the alert tone data/${VANTREL_ALERT_TONE_NAME}"
    VERBATIM)
  add_custom_target(vantrel_alert_tone ALL DEPENDS "${VANTREL_ALERT_TONE}")
  add_dependencies(vantrel vantrel_alert_tone)
  install(FILES "${VANTREL_ALERT_TONE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/vantrel")
else()
  message(WARNING "sox with MP3 support (packages sox, libsox-fmt-mp3) not found: "
                  "the program is built without its alert tone data/${VANTREL_ALERT_TONE_NAME}")
  set(VANTREL_ALERT_TONE "")
endif()
