#pragma once

#include <memory>
#include <string>

#include "input/input_service.h"

namespace corvalt {

// Opens the Wayland input service on the compositor `display_name` names
// (nullptr: $WAYLAND_DISPLAY): a virtual pointer and a virtual keyboard, as
// wlroots compositors (sway, Hyprland, river, labwc, ...) offer them. On
// failure returns nullptr and sets *error to the reason in words (no
// compositor, or one that offers neither device). Global listening is not
// possible for a Wayland client; its listeners throw InputError.
std::shared_ptr<InputService> open_wayland_input_service(const char* display_name,
                                                         std::string* error);

}  // namespace corvalt
