// Any settings text gives a record without crashing, and that record written
// in the JSON text form reads back as itself, byte for byte on a second write.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "storage/config.h"
#include "storage/json_text.h"
#include "theme/color_text.h"

using corvalt::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = corvalt::fuzz::as_text(data, size);
  const corvalt::Config cfg = corvalt::config_from_text(text);
  check(corvalt::is_color_string(cfg.accent_color));

  const std::string written = corvalt::to_json_text(corvalt::config_to_json(cfg));
  corvalt::fuzz::check_plain_ascii(written);
  const corvalt::Config back = corvalt::config_from_text(written);
  check(back == cfg);
  check(corvalt::to_json_text(corvalt::config_to_json(back)) == written);
  return 0;
}
