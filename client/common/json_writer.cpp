/*
 * Renders values and objects as compact JSON text. The writers an Object holds run only when it is
 * dumped, and those made by Append go through the ToJsonText overloads here. A dump puts braces
 * around the member texts, built in one pass or as chunks on several tasks; both ways run
 * AppendMembers, so the text is the same.
 */
#include "client/common/json_writer.hpp"

#include <cmath>
#include <cstdio>

#include <rapidjson/internal/dtoa.h>

#include "client/common/finite.hpp"

namespace tessel::client::utility::json {

void AppendDouble(std::string &out, double v) {
  CheckFiniteCoefficient(v);
  // Negative zero compares equal to 0.0, so its sign is dropped here.
  if (v == 0.0) {  // both zeros
    out += "0.0";
    return;
  }
  char buffer[32];
  const char *end = rapidjson::internal::dtoa(v, buffer);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void AppendQuoted(std::string &out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters where char
    // is signed.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string ToJsonText(double v) {
  std::string out;
  AppendDouble(out, v);
  return out;
}

std::string ToJsonText(float v) { return std::to_string(v); }

std::string ToJsonText(bool v) { return v ? "true" : "false"; }

std::string ToJsonText(std::string_view v) {
  std::string out;
  out.reserve(v.size() + 2);
  AppendQuoted(out, v);
  return out;
}

// Serial, so a nested object starts no tasks of its own inside a chunk.
std::string ToJsonText(const Object &v) { return v.Dump(false); }

std::size_t ProcessorCount() { return tessel::UsableProcessors(); }

// The member texts are rendered first (writers in member order), so that the
// whole text is copied once into a buffer of its final size.
void Object::AppendMembers(std::string &out, std::size_t first, std::size_t last) const {
  std::vector<std::string> texts;
  texts.reserve(last - first);
  std::size_t size = out.size();
  for (std::size_t i = first; i < last; ++i) {
    texts.push_back(members_[i].second());
    // The 8 covers two quotes, a colon and a comma, with four characters to spare for escapes in
    // the key; more escapes only make the string grow.
    size += members_[i].first.size() + texts.back().size() + 8;
  }
  ReserveFaultedIn(out, size);
  for (std::size_t i = first; i < last; ++i) {
    // Tested against first, not 0, so a chunk never starts with a comma; DumpWithThreads puts one
    // between chunks.
    if (i != first) out += ',';
    AppendQuoted(out, members_[i].first);
    out += ':';
    std::string &text = texts[i - first];
    out += text;
    std::string().swap(text);  // gone as soon as it is copied
  }
}

std::string Object::DumpWithThreads(std::size_t threads) const {
  std::string out = "{";
  const std::size_t n = members_.size();
  if (threads > 0 && n >= 2) {
    const auto texts = detail::RenderChunks(n, threads, [this](std::size_t first, std::size_t last) {
      std::string chunk;
      AppendMembers(chunk, first, last);
      return chunk;
    });
    // One character per chunk covers the commas, and the last 1 the closing brace.
    std::size_t size = out.size() + texts.size() + 1;
    for (const std::string &chunk : texts) size += chunk.size();
    ReserveFaultedIn(out, size);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i != 0) out += ',';
      out += texts[i];
    }
  } else {
    AppendMembers(out, 0, n);
  }
  out += '}';
  return out;
}

}  // namespace tessel::client::utility::json
