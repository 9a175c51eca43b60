/*
 * Writes a whole text to a file, turning stream failures into one error.
 */
#include "client/common/file.hpp"

#include <fstream>
#include <stdexcept>

#include "core/path.hpp"

namespace tessel::client::utility {

void WriteFile(const std::string &path, const std::string &text) {
  CheckPath(path);
  try {
    std::ofstream out;
    out.exceptions(std::ofstream::failbit | std::ofstream::badbit);
    out.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing inside the try makes a failed final flush throw; the destructor would swallow it.
    out.close();
  } catch (const std::exception &) {
    throw std::runtime_error("Failed to write file: " + path);
  }
}

}  // namespace tessel::client::utility
