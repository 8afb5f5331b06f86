#pragma once

namespace corvalt::test {

// Sends a press and a release of the key that produces `keysym` to `window`
// as core events from another client (XSendEvent): key events with no XTEST
// device behind them, as the user's own typing has.
void send_core_key(unsigned long window, unsigned long keysym);

}  // namespace corvalt::test
