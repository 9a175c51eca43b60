// Errors of the solver clients.
//
// Every client reports a failed service or library call with an exception
// derived from ClientError: a message and a status code (the HTTP status, or
// -1 when no answer came). The text is the message, or the code's decimal
// text when the message is empty. Each failure family has its own class, all
// derived directly from ClientError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessel::client {

class ClientError : public std::runtime_error {
 public:
  ClientError(const std::string &message, int code)
      : std::runtime_error(message.empty() ? std::to_string(code) : message), code(code) {}

  // The text exactly as given, also when it is empty (a service's own empty
  // error text stays empty rather than becoming the code).
  struct KeepText {};
  ClientError(KeepText, const std::string &message, int code) : std::runtime_error(message), code(code) {}

  int code;
};

// A service's own text (an error member, a message) made safe to show in an
// exception or a warning: control characters (C0, DEL and C1, newlines
// included) and bytes that are not UTF-8 appear escaped ("\n", "\x1b",
// "\u0085", "\xff"); every other character stays as it is. A page or a
// plain-text answer shown whole is one line of the message, so that its
// lines cannot pass for lines of the message itself.
std::string ShownText(const std::string &text);

// A service's value as a message quotes it: in double quotes, shown as by
// ShownText, cut after `limit` bytes (at a character boundary) with "..."
// before the closing quote.
std::string QuotedText(std::string_view text, std::size_t limit = 64);

// `convert(text)`, a std::sto* conversion of a service's text, with its
// failures told by the field they concern: std::invalid_argument
// "<field> is not <kind>: <text>" and std::out_of_range "<field> is out of
// the range of <range>: <text>", the text as QuotedText shows it.
template <class Convert>
auto ConvertServiceText(const std::string &field, const std::string &text, const char *kind, const char *range,
                        Convert convert) -> decltype(convert(text)) {
  try {
    return convert(text);
  } catch (const std::out_of_range &) {
    throw std::out_of_range(field + " is out of the range of " + range + ": " + QuotedText(text));
  } catch (const std::invalid_argument &) {
    throw std::invalid_argument(field + " is not " + kind + ": " + QuotedText(text));
  }
}

// "<status> <reason phrase>\n<body>": the error text of a failed request
// whose answer is a page or plain text rather than the service's JSON; the
// reason phrase and the body are shown as by ShownText.
std::string StatusText(int status, const std::string &reason, const std::string &body);

// The maker's annealing engine.
class QuorvelError : public ClientError { public: using ClientError::ClientError; };
// ABS QUBO solver service.
class ABSError : public ClientError { public: using ClientError::ClientError; };
// Fujitsu Digital Annealer v1/v2.
class FujitsuDAError : public ClientError { public: using ClientError::ClientError; };
class FujitsuDARequestLimitError : public ClientError { public: using ClientError::ClientError; };
class FujitsuDAInvalidJobIdError : public ClientError { public: using ClientError::ClientError; };
class FujitsuDAJobError : public ClientError { public: using ClientError::ClientError; };
class FujitsuDAJobMissingError : public ClientError { public: using ClientError::ClientError; };
// Fujitsu Digital Annealer v3.
class FujitsuDA3Error : public ClientError { public: using ClientError::ClientError; };
class FujitsuDA3RequestLimitError : public ClientError { public: using ClientError::ClientError; };
class FujitsuDA3InvalidJobIdError : public ClientError { public: using ClientError::ClientError; };
class FujitsuDA3JobMissingError : public ClientError { public: using ClientError::ClientError; };
// Fujitsu Digital Annealer v4.
class FujitsuDA4Error : public ClientError { public: using ClientError::ClientError; };
class FujitsuDA4RequestLimitError : public ClientError { public: using ClientError::ClientError; };
class FujitsuDA4InvalidJobIdError : public ClientError { public: using ClientError::ClientError; };
class FujitsuDA4JobMissingError : public ClientError { public: using ClientError::ClientError; };
// Gurobi: loading the library, and its calls.
class GurobiLoadError : public ClientError { public: using ClientError::ClientError; };
class GurobiError : public ClientError { public: using ClientError::ClientError; };
// Hitachi CMOS annealing service.
class HitachiCMOSResponseError : public ClientError { public: using ClientError::ClientError; };
class HitachiCMOSError : public ClientError { public: using ClientError::ClientError; };
// NEC vector annealing service.
class NECError : public ClientError { public: using ClientError::ClientError; };
// Toshiba SBM and SQBM+ servers.
class ToshibaSbmClientError : public ClientError { public: using ClientError::ClientError; };
class ToshibaSqbm2ClientError : public ClientError { public: using ClientError::ClientError; };
class ToshibaSqbm2ClientNoResultError : public ClientError { public: using ClientError::ClientError; };

}  // namespace tessel::client
