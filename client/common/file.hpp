// Dump files of the web-service clients.
#pragma once

#include <string>

namespace tessel::client::utility {

// Writes `text` to `path`, creating or truncating the file. A path holding a
// NUL byte is refused first (std::invalid_argument "embedded null byte"); any
// other failure throws std::runtime_error "Failed to write file: " + path.
void WriteFile(const std::string &path, const std::string &text);

}  // namespace tessel::client::utility
