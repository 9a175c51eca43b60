/*
 * Builds the enumeration tables and lowers names for lookup; the rows must hold lower-case names,
 * since ValueOf searches for the lowered text.
 */
#include "python/client/name_table.hpp"

#include <locale>

namespace ostrel {

NameTable MakeNameTable(std::initializer_list<std::pair<int32_t, const char *>> rows) {
  NameTable table;
  // A row whose value or name is already in the table is dropped whole, so the first one wins.
  for (const auto &[value, name] : rows) table.insert(NameTable::value_type(value, name));
  return table;
}

std::string Lowered(std::string text) {
  const auto &ctype = std::use_facet<std::ctype<char>>(std::locale());
  ctype.tolower(text.data(), text.data() + text.size());
  return text;
}

}  // namespace ostrel
