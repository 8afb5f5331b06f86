# Installation and the Debian package: `cmake --install <build>` and
# `cpack` (scripts/package builds the .deb).
include(GNUInstallDirs)

# Installing (and packaging) takes the binary as built; it does not first
# build every target of the tree, tests included.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CORVALT_APPSTREAM_ID io.github.corvalt.corvalt)

# The installed binaries are stripped by default: the build types used here keep
# debug information, which would make it about twenty times larger.
# `cmake --install --strip` and CPack strip anyway.
option(CORVALT_INSTALL_STRIP "Strip the installed binaries" ON)
if(CORVALT_INSTALL_STRIP)
  install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP TRUE)\nendif()")
endif()

install(TARGETS corvalt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window program, which `corvalt` runs; not a command of its own.
install(TARGETS corvalt_window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/corvalt)
# Its guard, which it starts from beside itself and which lets go of held
# input if the window dies.
install(TARGETS corvalt_guard RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/corvalt)
# The manual page corvalt(1) and the package's change log, compressed as
# Debian wants them (-n: no name or time in the header, so that builds are
# reproducible). Built with the binary, since installing builds nothing else.
set(CORVALT_GZIPPED "")
foreach(pair "assets/man/corvalt.1.in=man/corvalt.1" "assets/debian/changelog.in=doc/changelog")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  configure_file(${source} ${CMAKE_BINARY_DIR}/${target} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${target}.gz
    COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/${target}
    DEPENDS ${CMAKE_BINARY_DIR}/${target} VERBATIM)
  list(APPEND CORVALT_GZIPPED ${CMAKE_BINARY_DIR}/${target}.gz)
endforeach()
add_custom_target(corvalt_gzipped_docs DEPENDS ${CORVALT_GZIPPED})
add_dependencies(corvalt corvalt_gzipped_docs)
install(FILES ${CMAKE_BINARY_DIR}/man/corvalt.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvalt)
# The theme, logos and window icons the program reads are compiled into it;
# what is installed besides the binary is for the desktop, the package
# manager and man.
# The desktop entry runs the window program by its installed path (the
# prefix is known only when installing): KWin grants its fake input to the
# program whose executable a desktop file's Exec names, and the process that
# connects to KWin is the window program, which `corvalt` execs.
# The guard, which lets go of what a killed window held, connects to KWin
# itself and needs fake input of its own: a second entry, hidden from menus,
# names its installed path.
install(CODE "
  set(CORVALT_WINDOW_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/corvalt/corvalt-window\")
  set(CORVALT_GUARD_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/corvalt/corvalt-guard\")
  foreach(entry corvalt corvalt-guard)
    configure_file(\"${CMAKE_SOURCE_DIR}/assets/\${entry}.desktop.in\"
      \"${CMAKE_BINARY_DIR}/install/\${entry}.desktop\" @ONLY)
    file(INSTALL \"${CMAKE_BINARY_DIR}/install/\${entry}.desktop\"
      DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  endforeach()
")
install(FILES assets/${CORVALT_APPSTREAM_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY assets/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
  FILES_MATCHING PATTERN "corvalt.png")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvalt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvalt")
set(CPACK_PACKAGE_CONTACT "Corvalt maintainers <maintainers@corvalt.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repeat clicks, key combinations and recorded macros")
set(CPACK_PACKAGE_DESCRIPTION
  "Corvalt automates mouse and keyboard input on your own machine. It repeats a
mouse click, a key combination or a pointer wiggle at a fixed interval, and
records mouse and keyboard activity as macros that it plays back. Runs start
and stop with the button in its window or with a global hotkey (F6 by
default). It needs an X11 session, or a Wayland compositor that offers virtual
pointers and keyboards (sway and other wlroots compositors); elsewhere under
Wayland its input reaches only X11 (XWayland) applications.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime dependencies come from the libraries the binary links
# (dpkg-shlibdeps); libqt6gui6 among them also brings the xcb platform plugin.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's font; any other sans-serif font works too. Qt's Wayland
# platform, for the window as a native client on wlroots compositors.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, qt6-wayland")
include(CPack)
