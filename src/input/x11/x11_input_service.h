#pragma once

#include <memory>
#include <string>

#include "input/input_service.h"

namespace corvalt {

// Opens the X11 input service on `display_name` (nullptr: $DISPLAY). On
// failure returns nullptr and sets *error to the reason in words (no display,
// no XTEST extension). Global listening (RECORD) is checked when a listener
// starts, so a server without RECORD still synthesises.
std::shared_ptr<InputService> open_x11_input_service(const char* display_name, std::string* error);

}  // namespace corvalt
