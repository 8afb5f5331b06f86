# The Wayland input layer: virtual pointer and keyboard of wlroots
# compositors. The protocol glue is generated from the descriptions in
# src/input/wayland/protocols at build time.
enable_language(C)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

set(CORVALT_WAYLAND_GEN ${CMAKE_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${CORVALT_WAYLAND_GEN})
# The client header and code of each protocol description `dir`/NAME.xml,
# generated into CORVALT_WAYLAND_GEN; their paths are appended to `out`.
function(corvalt_wayland_glue out dir)
  set(glue ${${out}})
  foreach(proto ${ARGN})
    set(xml ${dir}/${proto}.xml)
    set(header ${CORVALT_WAYLAND_GEN}/${proto}-client-protocol.h)
    set(code ${CORVALT_WAYLAND_GEN}/${proto}-protocol.c)
    add_custom_command(OUTPUT ${header}
      COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header} DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${code}
      COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code} DEPENDS ${xml} VERBATIM)
    list(APPEND glue ${header} ${code})
  endforeach()
  set(${out} ${glue} PARENT_SCOPE)
endfunction()
set(CORVALT_WAYLAND_GLUE "")
corvalt_wayland_glue(CORVALT_WAYLAND_GLUE ${CMAKE_SOURCE_DIR}/src/input/wayland/protocols
  wlr-virtual-pointer-unstable-v1 virtual-keyboard-unstable-v1 wlr-layer-shell-unstable-v1)

# What a Wayland client's input service needs whatever the compositor: the
# display connection, devices that note what they send, the filter that
# keeps that off the window. The wlroots and GNOME backends share it.
corvalt_layer(corvalt_wayland_client DIRS src/input/wayland_client DEPS corvalt_input
  PkgConfig::WAYLAND_CLIENT Qt6::Gui)
corvalt_layer(corvalt_wayland BACKEND wayland DIRS src/input/wayland DEPS corvalt_input
  corvalt_xkb corvalt_wayland_client PkgConfig::WAYLAND_CLIENT PkgConfig::XKBCOMMON Qt6::Gui)
target_sources(corvalt_wayland PRIVATE ${CORVALT_WAYLAND_GLUE})
target_include_directories(corvalt_wayland PRIVATE ${CORVALT_WAYLAND_GEN})
