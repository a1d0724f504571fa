# What `cmake --install` lays out beside the program for a Linux desktop, and the Debian
# package that `cpack -G DEB` makes of it (scripts/package.sh builds it with Debian's
# hardening flags in a build folder of its own):
#   bin/vantrel
#   share/vantrel/发现目标.mp3                                  (cmake/AlertTone.cmake)
#   share/applications/io.github.vantrel.Vantrel.desktop
#   share/metainfo/io.github.vantrel.Vantrel.metainfo.xml      (for software centres)
#   share/icons/hicolor/scalable/apps/vantrel.svg
#   share/man/man1/vantrel.1.gz
#   share/doc/vantrel/copyright                                (Debian's machine-readable form)
#   share/doc/vantrel/changelog.gz                             (Debian's changelog form)

include(GNUInstallDirs)

set(VANTREL_APP_ID io.github.vantrel.Vantrel)
set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
# Not CMAKE_INSTALL_DOCDIR: that is named after the CMake project, and Debian wants the
# package's name.
set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/vantrel)

# The manual page and the changelog go compressed at gzip's best, without a name or a
# time stamp in the header (-n), so the same text always makes the same bytes.
find_program(VANTREL_GZIP gzip REQUIRED)
set(_compressed_dir ${PROJECT_BINARY_DIR}/packaging)
set(_compressed)
foreach(_file vantrel.1 changelog)
  add_custom_command(
    OUTPUT ${_compressed_dir}/${_file}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_compressed_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${_packaging}/${_file} ${_compressed_dir}/${_file}
    COMMAND ${VANTREL_GZIP} -9nf ${_compressed_dir}/${_file}
    DEPENDS ${_packaging}/${_file}
    COMMENT "Compressing packaging/${_file}"
    VERBATIM)
  list(APPEND _compressed ${_compressed_dir}/${_file}.gz)
endforeach()
add_custom_target(vantrel_packaging_docs ALL DEPENDS ${_compressed})

install(FILES ${_packaging}/${VANTREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_packaging}/${VANTREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_packaging}/vantrel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_compressed_dir}/vantrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_packaging}/copyright ${_compressed_dir}/changelog.gz DESTINATION ${_docdir})

set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_CONTACT "Vantrel maintainers <maintainers@vantrel.invalid>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/vantrel/vantrel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Watches item prices on a game's trade service and alerts below a limit")
# One paragraph with its own line breaks, under the summary that CPack puts first; CPack
# indents each line by one space in the control file, where each stays under 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
Vantrel is a small desktop program that a player of an online game keeps
open beside the game. Once a second it runs its searches, seven built in or
the player's own from a watch file, against the game's item-trade service.
When the price of a watched offer changes to a value below that search's
limit, it plays an alert tone and adds a row to its list. F1, F2 and F3
copy the chosen offer's texts to the clipboard from any program, and every
checked price is kept in a history shown as a chart.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries the program links (Qt, libcurl, GStreamer, X11, PCRE2) come from
# dpkg-shlibdeps; what is loaded at run time or only read is named here: Qt's X11
# platform plugin, GStreamer's playbin, MP3 decoder and PulseAudio sink, and the Chinese
# font the window's texts need (without it the program still starts, with boxes for
# the Chinese characters).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-wqy-microhei")
include(CPack)
