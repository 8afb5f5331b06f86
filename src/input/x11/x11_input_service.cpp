#include "input/x11/x11_input_service.h"

namespace corvalt {

std::shared_ptr<InputService> open_x11_input_service(const char*, std::string* error) {
  if (error) *error = "the X11 backend is not built yet";
  return nullptr;
}

}  // namespace corvalt
