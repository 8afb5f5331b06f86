# The Windows build: model, engine, the generic input code and the Windows
# backend (src/input/windows), and the test programs that run under Wine.
# Storage, theme and the window need Qt, which Debian has for Linux only.

# The programs run under Wine without any DLL beside them.
add_link_options(-static)
find_package(Threads REQUIRED)

# Two header-only dependencies from the build machine, each in a folder of
# its own so that the rest of /usr/include stays out of sight of the cross
# compiler: nlohmann/json, and xkbcommon's keysym values, which the special
# keys' table carries (nothing of libxkbcommon is linked).
set(CORVALT_HOST_INCLUDE ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${CORVALT_HOST_INCLUDE})
foreach(header nlohmann/json.hpp xkbcommon/xkbcommon-keysyms.h)
  string(REGEX REPLACE "[/.-]" "_" var "CORVALT_HOST_${header}")
  find_path(${var} ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  get_filename_component(dir ${header} DIRECTORY)
  file(CREATE_LINK ${${var}}/${dir} ${CORVALT_HOST_INCLUDE}/${dir} SYMBOLIC)
endforeach()
add_library(corvalt_host_headers INTERFACE)
target_include_directories(corvalt_host_headers SYSTEM INTERFACE ${CORVALT_HOST_INCLUDE})

corvalt_layer(corvalt_model DIRS src/model DEPS corvalt_host_headers)
# The hotkey's display text upper-cases with Qt Core and a slow backend opens
# on a QThread: only the window uses them. The guard is a Unix process of its own.
corvalt_layer(corvalt_input DIRS src/input EXCLUDE src/input/backends.cpp src/input/hotkey_text.cpp
  src/input/background_open.cpp src/input/input_guard.cpp
  DEPS corvalt_model Threads::Threads)
corvalt_layer(corvalt_engine DIRS src/engine DEPS corvalt_input corvalt_model Threads::Threads)
corvalt_layer(corvalt_windows BACKEND windows DIRS src/input/windows DEPS corvalt_input user32)
target_compile_definitions(corvalt_windows PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

# The table of backends, with the Windows row alone.
get_property(CORVALT_BACKEND_LAYERS GLOBAL PROPERTY CORVALT_BACKEND_LAYERS)
get_property(CORVALT_BACKEND_DEFINES GLOBAL PROPERTY CORVALT_BACKEND_DEFINES)
corvalt_layer(corvalt_backends FILES src/input/backends.cpp DEPS corvalt_input
  ${CORVALT_BACKEND_LAYERS})
target_compile_definitions(corvalt_backends PRIVATE ${CORVALT_BACKEND_DEFINES})
target_compile_options(corvalt_backends PRIVATE -Wno-missing-field-initializers)

if(CORVALT_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
