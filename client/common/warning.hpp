// The process-wide warning sink of the clients.
//
// Clients report warnings (messages returned by a service, obsolete settings)
// by calling output_warning. Until the Python module's import replaces it, the
// sink writes each message and a line break to standard error; afterwards it
// issues a Python RuntimeWarning.
#pragma once

#include <functional>
#include <string>

namespace tessel::client {

using WarningSink = std::function<void(const std::string &)>;

extern WarningSink output_warning;

// The sink in place at load: the message and a line break on standard error.
void WriteWarningToStderr(const std::string &message);

}  // namespace tessel::client
