#pragma once

// The one test peer of the window: what a test must reach that a user cannot
// see by name (the settings record in memory, the run controller, the
// own-input filter, the layout and the backdrop), and the window's
// private steps a test drives directly. Widgets are found by object name (app_support.h).

#include <QScrollBar>
#include <memory>
#include <string>
#include <vector>

#include "storage/config.h"
#include "ui/app.h"
#include "ui/backdrop.h"
#include "ui/click_defocus.h"
#include "ui/hotkey_bridge.h"
#include "ui/overlays/overlay_host.h"
#include "ui/run_controller.h"
#include "ui/scroll_canvas.h"
#include "ui/sections/action_section.h"
#include "ui/sections/repeat_section.h"
#include "ui/theme.h"

namespace corvalt::test {

class AppPeer {
 public:
  explicit AppPeer(const App& app) : app_(const_cast<App&>(app)) {}

  Config& cfg() { return app_.cfg_; }
  ui::RunController& run() { return *app_.run_; }
  AutoAction& runner() { return app_.run_->runner(); }
  ui::HotkeyBridge& bridge() { return *app_.bridge_; }
  OwnInputFilter* own_input_filter() { return app_.own_input_filter_.get(); }
  ui::ScrollCanvas& canvas() { return *app_.canvas_; }
  QScrollBar* scrollbar() { return app_.canvas_->verticalScrollBar(); }
  ui::Backdrop& backdrop() { return *app_.backdrop_; }
  ui::Theme& theme() { return *app_.theme_; }
  ui::OverlayHost& overlays() { return *app_.overlays_; }
  const std::vector<ui::ScrollCanvas::Section>& sections() { return app_.canvas_->sections(); }

  // A backdrop image of the test's own under the same layout.
  void set_backdrop_image(const QImage& image) { app_.backdrop_->bg_image_ = image; }

  // The user's choice of an action or a repeat mode, as its radio button
  // makes it.
  void choose_action(ActionKind action) { app_.action_->choose(action); }
  void choose_repeat(RepeatMode mode) { app_.repeat_->choose(mode); }
  ActionKind action() { return app_.action_->action(); }
  RepeatMode repeat_mode() { return app_.repeat_->mode(); }

  // What a posted toggle request runs.
  void do_toggle() { app_.do_toggle(); }
  void on_click_defocus(QWidget* target) { app_.defocus_->on_click(target); }

 private:
  App& app_;
};

inline AppPeer peer(const App& app) {
  return AppPeer(app);
}
inline AppPeer peer(const std::unique_ptr<App>& app) {
  return AppPeer(*app);
}

}  // namespace corvalt::test
