/*
 * Makes text from a service fit for an error message. ShownText walks the bytes once, copying
 * printable ASCII and well-formed UTF-8 and escaping the rest. QuotedText shortens before it
 * escapes, so its limit counts original bytes, and StatusText puts one real newline between the
 * escaped parts.
 */
#include "client/common/errors.hpp"

#include <cstdio>

namespace tessel::client {

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (2 to 4), or 0.
std::size_t SequenceLength(const std::string &text, std::size_t i, uint32_t &code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  std::size_t n;
  uint32_t min;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, code = b & 0x1Fu, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, code = b & 0x0Fu, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, code = b & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // Overlong forms, surrogates and codes past Unicode's end fail here: E0 80 AF decodes to 0x2F,
  // below the minimum 0x800.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

void AppendEscape(std::string &out, const char *format, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

std::string ShownText(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b == '\n') {
        out += "\\n";
      } else if (b == '\r') {
        out += "\\r";
      } else if (b == '\t') {
        out += "\\t";
      } else if (b < 0x20 || b == 0x7F) {
        AppendEscape(out, "\\x%02x", b);
      } else {
        out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    uint32_t code = 0;
    const std::size_t n = SequenceLength(text, i, code);
    if (n == 0) {
      AppendEscape(out, "\\x%02x", b);
      // Only the bad byte is skipped, so a valid character right after it is still found.
      ++i;
    } else {
      if (code <= 0x9F)
        AppendEscape(out, "\\u%04x", code);  // a C1 control
      else
        out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

std::string QuotedText(std::string_view text, std::size_t limit) {
  std::size_t cut = text.size();
  if (cut > limit) {
    // text[cut] is the first byte dropped; a two-byte character at 63 and 64 moves the cut from 64
    // to 63.
    cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
  }
  return "\"" + ShownText(std::string(text.substr(0, cut))) + (cut < text.size() ? "...\"" : "\"");
}

std::string StatusText(int status, const std::string &reason, const std::string &body) {
  return std::to_string(status) + " " + ShownText(reason) + "\n" + ShownText(body);
}

}  // namespace tessel::client
