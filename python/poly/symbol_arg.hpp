// The value a `symbol` setter takes: one character given as a str, or as
// bytes (or bytearray) holding one byte or one character in UTF-8, or None
// (refused with its own message). The binding layer reads the value; the
// setter turns it into a symbol or the refusal's ValueError.
#pragma once

#include <Python.h>

#include <cstddef>
#include <stdexcept>

#include <pybind11/pybind11.h>

#include "core/monomial.hpp"

namespace ostrel::poly {

struct SymbolArg {
  enum class Read { kNone, kEmpty, kOne, kMany, kSurrogate };
  Read read = Read::kNone;
  tessel::Symbol symbol = 0;

  // The symbol, or std::invalid_argument (ValueError) saying why there is none.
  tessel::Symbol Get() const {
    switch (read) {
      case Read::kOne: return symbol;
      case Read::kNone: throw std::invalid_argument("Cannot convert None to a character");
      case Read::kEmpty: throw std::invalid_argument("Cannot convert empty string to a character");
      case Read::kSurrogate: throw std::invalid_argument("Character is a lone surrogate, which has no UTF-8 form");
      default: throw std::invalid_argument("Expected a character, but multi-character string found");
    }
  }
};

}  // namespace ostrel::poly

namespace pybind11::detail {

template <>
struct type_caster<ostrel::poly::SymbolArg> {
  using Read = ostrel::poly::SymbolArg::Read;
  PYBIND11_TYPE_CASTER(ostrel::poly::SymbolArg, const_name("str"));

  bool load(handle src, bool) {
    PyObject *o = src.ptr();
    if (src.is_none()) {
      value.read = Read::kNone;
    } else if (PyUnicode_Check(o)) {
      const Py_ssize_t n = PyUnicode_GetLength(o);
      if (n < 0) return Failed();
      if (n == 1) Character(PyUnicode_ReadChar(o, 0));
      else value.read = n == 0 ? Read::kEmpty : Read::kMany;
    } else if (PyBytes_Check(o) || PyByteArray_Check(o)) {
      const bool is_bytes = PyBytes_Check(o);
      const char *data = is_bytes ? PyBytes_AS_STRING(o) : PyByteArray_AS_STRING(o);
      const Py_ssize_t n = is_bytes ? PyBytes_GET_SIZE(o) : PyByteArray_GET_SIZE(o);
      if (n == 0) {
        value.read = Read::kEmpty;
      } else if (n == 1) {
        // One byte is stored as it is (bytes from 0x80 up as U+0080..U+00FF).
        value.read = Read::kOne;
        value.symbol = static_cast<unsigned char>(data[0]);
      } else if (n <= 4) {
        // Two to four bytes count when they are one character in UTF-8.
        PyObject *text = PyUnicode_DecodeUTF8(data, n, "strict");
        if (text == nullptr) {
          PyErr_Clear();
          value.read = Read::kMany;
        } else {
          if (PyUnicode_GetLength(text) == 1) Character(PyUnicode_ReadChar(text, 0));
          else value.read = Read::kMany;
          Py_DECREF(text);
        }
      } else {
        value.read = Read::kMany;
      }
    } else {
      return false;
    }
    return true;
  }

 private:
  void Character(Py_UCS4 c) {
    value.read = c >= 0xD800 && c < 0xE000 ? Read::kSurrogate : Read::kOne;
    value.symbol = static_cast<tessel::Symbol>(c);
  }
  static bool Failed() {
    PyErr_Clear();
    return false;
  }
};

}  // namespace pybind11::detail
