# What `cmake --install` lays out beside the program for a Linux desktop, and the Debian
# package that `cpack -G DEB` makes of it (see scripts/package.sh):
#   bin/vantrel
#   share/vantrel/发现目标.mp3                      (cmake/AlertTone.cmake)
#   share/applications/vantrel.desktop
#   share/icons/hicolor/scalable/apps/vantrel.svg

include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/vantrel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vantrel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_CONTACT "Vantrel maintainers <maintainers@vantrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Watches item prices on a game's trade service and alerts below a limit")
set(CPACK_PACKAGE_DESCRIPTION
    "Vantrel runs beside the game, checks a few watched searches once a second, plays an "
    "alert and lists the offer when a price falls below its limit. F1, F2 and F3 copy the "
    "chosen offer's texts to the clipboard from any program.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The shared libraries the program links (Qt, libcurl, GStreamer, X11, PCRE2) come from
# dpkg-shlibdeps; what is loaded at run time or only read is named here: Qt's X11
# platform plugin, GStreamer's playbin, MP3 decoder and PulseAudio sink, and the Chinese
# font the window's texts need (without it the program still starts, with boxes for
# the Chinese characters).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-wqy-microhei")
include(CPack)
