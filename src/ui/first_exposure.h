#pragma once

#include <functional>

class QWindow;

namespace corvalt::ui {

// Runs `then` once, when `window` is first exposed, before that exposure is
// handled (its first frame painted); not at all if the window goes first.
void on_first_exposure(QWindow* window, std::function<void()> then);

}  // namespace corvalt::ui
