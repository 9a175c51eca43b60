// Dump files of the web-service clients.
#pragma once

#include <string>

namespace tessel::client::utility {

// Writes `text` to `path`, creating or truncating the file. Any failure throws
// std::runtime_error "Failed to write file: " + path.
void WriteFile(const std::string &path, const std::string &text);

}  // namespace tessel::client::utility
