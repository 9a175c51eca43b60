// Enumerations that Python reads and writes by name: a two-way table between
// the values and their names, and the property that uses it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include <boost/bimap.hpp>
#include <pybind11/pybind11.h>

#include "client/common/property.hpp"

namespace ostrel {

namespace py = pybind11;

// A two-way table between the values of an enumeration and their names. A
// value or name it lacks fails with std::out_of_range "bimap<>: invalid key".
using NameTable = boost::bimap<int32_t, std::string>;
NameTable MakeNameTable(std::initializer_list<std::pair<int32_t, const char *>> rows);

// The text lowered byte by byte with the global locale's character classes.
std::string Lowered(std::string text);

// The name of a value, and the value of a name given in any case.
template <class Enum>
py::str NameOf(const NameTable &table, Enum value) {
  return py::str(table.left.at(static_cast<int32_t>(value)));
}
template <class Enum>
Enum ValueOf(const NameTable &table, const std::string &name) {
  return static_cast<Enum>(table.right.at(Lowered(name)));
}

// A read/write property of an enumeration member that Python reads and
// writes by name (an optional one reads None while unset).
template <class Owner, class Enum>
void DefNamedProperty(py::class_<Owner> &cls, const char *name,
                      tessel::client::Property<std::optional<Enum>, Enum> Owner::*member, const NameTable &table,
                      const char *doc) {
  cls.def_property(
      name,
      [member, &table](const Owner &o) -> py::object {
        const auto &v = (o.*member)();
        if (!v) return py::none();
        return NameOf(table, *v);
      },
      [member, &table](Owner &o, const std::string &text) { (o.*member)(ValueOf<Enum>(table, text)); }, doc);
}
template <class Owner, class Enum>
void DefNamedProperty(py::class_<Owner> &cls, const char *name, tessel::client::Property<Enum> Owner::*member,
                      const NameTable &table, const char *doc) {
  cls.def_property(
      name, [member, &table](const Owner &o) -> py::object { return NameOf(table, (o.*member)()); },
      [member, &table](Owner &o, const std::string &text) { (o.*member)(ValueOf<Enum>(table, text)); }, doc);
}

}  // namespace ostrel
