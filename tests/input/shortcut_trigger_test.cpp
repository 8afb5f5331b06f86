#include "input/portal/global_shortcuts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvalt {
namespace {

TEST(ShortcutTrigger, ModifiersFirstInUpperCaseJoinedByPlus) {
  struct Case {
    KeyCombo keys;
    std::optional<std::string> trigger;
  };
  const std::vector<Case> cases = {
      {{"f6"}, "F6"},
      {{"ctrl", "alt", "k"}, "CTRL+ALT+K"},
      // The order of the desktops' triggers, whatever the order held.
      {{"alt", "ctrl", "k"}, "CTRL+ALT+K"},
      {{"shift_r", "ctrl_l", "f12"}, "CTRL+SHIFT+F12"},
      {{"alt_gr", "f24"}, "ALT+F24"},
      {{"cmd", "a"}, "LOGO+A"},
      {{"ctrl", "space"}, "CTRL+SPACE"},
      {{"shift", "page_up"}, "SHIFT+PGUP"},
      {{"enter"}, "RETURN"},
      {{"ctrl", "é"}, "CTRL+É"},
      {{"ctrl", "1"}, "CTRL+1"},
      // Nothing a desktop could bind: no key besides modifiers, two keys,
      // a key without a trigger name.
      {{}, std::nullopt},
      {{"ctrl", "shift", "alt"}, std::nullopt},
      {{"ctrl", "a", "b"}, std::nullopt},
      {{"f25"}, std::nullopt},
      {{"volume_up"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const auto& n : c.keys) names += n + " ";
    EXPECT_EQ(portal::shortcut_trigger(c.keys), c.trigger) << names;
  }
}

}  // namespace
}  // namespace corvalt
