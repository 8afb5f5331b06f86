#pragma once

// Hotkey and capture scenarios shared by the unit test (scripted events) and
// the X11 test (real key presses through the X server). A script is a list of
// tokens: "+name" presses, "-name" releases, "~" names a key without a name.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/key_combo.h"

namespace corvalt::test {

struct KeyStep {
  bool press;
  std::string name;  // "" for a key without a name
};

inline std::vector<KeyStep> parse_script(const std::string& script) {
  std::vector<KeyStep> steps;
  std::istringstream in(script);
  std::string tok;
  while (in >> tok) {
    std::string name = tok.substr(1);
    steps.push_back({tok[0] == '+', name == "~" ? std::string() : name});
  }
  return steps;
}

struct HotkeyCase {
  const char* what;
  KeyCombo hotkey;
  const char* script;
  int fires;
};

inline const std::vector<HotkeyCase>& hotkey_cases() {
  static const std::vector<HotkeyCase> cases = {
      {"held key fires once", {"f6"}, "+f6 +f6 +f6", 1},
      {"release re-arms", {"f6"}, "+f6 +f6 -f6 +f6", 2},
      {"trigger alone does nothing", {"ctrl", "f6"}, "+f6", 0},
      {"modifier then trigger fires", {"ctrl", "f6"}, "+ctrl_l +f6", 1},
      {"re-pressing a released modifier fires again",
       {"ctrl", "f6"},
       "+ctrl_l +f6 -ctrl_l +ctrl_l",
       2},
      {"either side counts", {"ctrl", "f6"}, "+ctrl_r +f6 -f6 -ctrl_r +ctrl_l +f6", 2},
      {"held set contains, need not equal", {"ctrl", "f6"}, "+ctrl_l +shift_l +f6", 1},
      {"side-specific hotkey fires with the other side", {"ctrl_l", "f6"}, "+ctrl_r +f6", 1},
      {"releasing one of two shifts drops shift",
       {"shift", "f6"},
       "+shift_l +shift_r -shift_l +f6",
       0},
      {"empty hotkey never fires", {}, "+f6 -f6 +a", 0},
      {"unnamed keys change nothing", {"f6"}, "+~ -~ +f6 +~ -~ +f6", 1},
  };
  return cases;
}

struct CaptureCase {
  const char* what;
  bool multi;
  const char* script;
  std::optional<KeyCombo> result;  // nothing: no result
  // Without a result: what a press of F12 afterwards completes it with.
  KeyCombo then_f12 = {};
};

// Run with the hotkey "f6" installed: a capture must swallow it.
inline const std::vector<CaptureCase>& capture_cases() {
  static const std::vector<CaptureCase> cases = {
      {"released modifier still counts", true, "+ctrl_l -ctrl_l +f7", KeyCombo{"ctrl", "f7"}},
      {"three modifiers leave no room for the trigger", true, "+ctrl_l +alt_l +shift_l +f7",
       KeyCombo{"ctrl", "shift", "alt"}},
      {"modifiers in display order", true, "+alt_r +shift_r +f7", KeyCombo{"shift", "alt", "f7"}},
      {"modifiers alone never end a capture",
       true,
       "+shift_l +shift_l +shift_l -shift_l",
       std::nullopt,
       {"shift", "f12"}},
      {"the hotkey is captured, not fired", true, "+f6", KeyCombo{"f6"}},
      {"a character key ends it", true, "+a", KeyCombo{"a"}},
      {"single-key capture ignores modifiers", false, "+ctrl_l +f7", KeyCombo{"f7"}},
      {"unnamed press is not captured", true, "+~ -~ +ctrl_l +f7", KeyCombo{"ctrl", "f7"}},
  };
  return cases;
}

}  // namespace corvalt::test
