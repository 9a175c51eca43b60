/*
 * Defines the global warning sink, initialised to a writer that flushes standard error after each
 * message.
 */
#include "client/common/warning.hpp"

#include <cstdio>

namespace tessel::client {

void WriteWarningToStderr(const std::string &message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

WarningSink output_warning = WriteWarningToStderr;

}  // namespace tessel::client
