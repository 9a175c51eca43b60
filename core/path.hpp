// File paths handed to the system.
//
// The system's calls take a path up to its first NUL byte, so a path that
// holds one would name another file than the one the caller wrote ("out\0.lp"
// would write "out"). Every path that enters the module is refused such a
// byte with the error Python's own open() gives, before anything is read or
// written.
#pragma once

#include <stdexcept>
#include <string_view>

namespace tessel {

inline constexpr const char *kEmbeddedNulText = "embedded null byte";

// Refuses a path that holds a NUL byte: std::invalid_argument "embedded null byte".
inline void CheckPath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) throw std::invalid_argument(kEmbeddedNulText);
}

}  // namespace tessel
