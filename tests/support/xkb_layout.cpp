#include "support/xkb_layout.h"

#include <cstdlib>

namespace corvalt::test {

bool load_xkb_layout(const std::string& layout) {
  const std::string cmd = "setxkbmap -print -layout " + layout +
                          " 2>/dev/null | xkbcomp -w 0 - \"$DISPLAY\" >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace corvalt::test
