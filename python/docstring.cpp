#include "python/docstring.hpp"

namespace ostrel {

DocstringRegistry &DocstringRegistry::Add(std::string_view key, const boost::format &text) {
  texts_.emplace(std::string(key), text.str());  // a second text for a key is dropped
  return *this;
}

DocstringRegistry &DocstringRegistry::Add(std::string_view key, const boost::format &text1,
                                          const boost::format &text2) {
  std::string t = text1.str();
  if (!t.empty()) t += '\n';
  t += text2.str();
  texts_.emplace(std::string(key), std::move(t));
  return *this;
}

const char *DocstringRegistry::Lookup(std::string_view key) {
  if (!used_.insert(std::string(key)).second) return "";
  auto it = texts_.find(std::string(key));
  return it == texts_.end() ? "no docstring" : it->second.c_str();
}

}  // namespace ostrel
