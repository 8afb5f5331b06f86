#pragma once

#include <functional>
#include <memory>
#include <string>

#include "input/own_input.h"

namespace corvalt::x11 {

// The X11 form of OwnInputFilter: a native event filter on the application
// that reads the events Qt receives on its xcb connection (XInput 2 pointer
// events, core key events; core pointer events where XInput 2 is missing)
// before Qt turns them into widget events, and drops those that `log` holds.
// Dropping them there keeps a run that clicks every millisecond on the
// window from flooding the UI thread. `owner` keeps the log alive;
// `xinput_opcode` is the server's XInput major opcode (0 without the
// extension). Nothing without an application object.
std::unique_ptr<OwnInputFilter> make_own_input_filter(std::shared_ptr<void> owner, OwnInputLog& log,
                                                      int xinput_opcode,
                                                      std::function<bool()> armed);

}  // namespace corvalt::x11
