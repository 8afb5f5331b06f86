#pragma once

// What every loader fuzz target checks the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace corvalt::fuzz {

// A failed check is a crash, which libFuzzer reports and keeps the input of.
inline void check(bool ok) {
  if (!ok) std::abort();
}

inline std::string as_text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The JSON text form is plain ASCII: printable characters and line feeds,
// everything else escaped.
inline void check_plain_ascii(const std::string& written) {
  for (const char c : written)
    check(static_cast<unsigned char>(c) < 0x7f && (c >= 0x20 || c == '\n'));
}

}  // namespace corvalt::fuzz
