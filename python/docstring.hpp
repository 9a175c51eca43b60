// Docstring tables of the registrations.
//
// A registration fills a table with texts (Boost.Format templates already fed
// with the words of the kind it registers) and asks for each name as it
// defines it. The first lookup of a name returns its text ("no docstring"
// when there is none); later lookups of the same name return "", so a
// method's overloads carry the text once.
#pragma once

#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include <boost/format.hpp>

#include "core/monomial.hpp"

namespace ostrel {

class DocstringRegistry {
 public:
  DocstringRegistry &Add(std::string_view key, const boost::format &text);
  // Stores text1, a newline only when text1 is not empty, then text2.
  DocstringRegistry &Add(std::string_view key, const boost::format &text1, const boost::format &text2);
  const char *Lookup(std::string_view key);

  // Kind-keyed forms, for registrations that define the same members for the
  // four polynomial kinds from one table.
  template <class Kind, class Coef>
  static std::string DocstringKey(std::string_view name) {
    return std::string(name) + KindName<Kind>() + CoefName<Coef>();
  }
  template <class Kind, class Coef>
  DocstringRegistry &AddFor(std::string_view name, const boost::format &text) {
    return Add(DocstringKey<Kind, Coef>(name), text);
  }
  template <class Kind, class Coef>
  DocstringRegistry &AddFor(std::string_view name, const boost::format &t1, const boost::format &t2) {
    return Add(DocstringKey<Kind, Coef>(name), t1, t2);
  }
  template <class Kind, class Coef>
  const char *LookupFor(std::string_view name) {
    const std::string key = DocstringKey<Kind, Coef>(name);
    if (!used_.insert(key).second) return "";
    for (const std::string &k : {key, std::string(name) + KindName<Kind>(), std::string(name)}) {
      auto it = texts_.find(k);
      if (it != texts_.end()) return it->second.c_str();
    }
    return "no docstring";
  }

 private:
  template <class Kind>
  static const char *KindName() {
    return std::is_same_v<Kind, tessel::Binary> ? "tessel::Binary" : "tessel::Ising";
  }
  template <class Coef>
  static const char *CoefName() {
    return std::is_same_v<Coef, double> ? "double" : "int";
  }

  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, std::string> texts_;
};

}  // namespace ostrel
