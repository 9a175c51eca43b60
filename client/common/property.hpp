// Property members of clients and parameter records.
//
// A setting is a private stored value plus a public member named after the
// setting that bundles a getter and a validating setter. Both callables are
// bound to the object that owns them, so a Property is never copied: an owner's
// copy constructor builds a default object (whose properties bind to the new
// object) and then copies the stored values, running no setter.
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "core/path.hpp"

namespace tessel::client {

template <class Value, class Arg = Value>
class Property {
 public:
  using value_type = Value;
  using argument_type = Arg;
  using Getter = std::function<const Value &()>;
  using Setter = std::function<void(const Arg &)>;

  Property(Getter getter, Setter setter) : getter_(std::move(getter)), setter_(std::move(setter)) {}
  Property(const Property &) = delete;
  Property &operator=(const Property &) = delete;

  const Value &operator()() const { return getter_(); }
  void operator()(const Arg &value) const { setter_(value); }

 private:
  Getter getter_;
  Setter setter_;
};

// Accepts every value.
struct AcceptAll {
  template <class T>
  void operator()(const T &) const {}
};

// Refuses a value that is not greater than zero (NaN included) with
// std::invalid_argument and the given message.
struct Positive {
  const char *message;
  template <class T>
  void operator()(const T &v) const {
    if (!(v > T(0))) throw std::invalid_argument(message);
  }
};

// Refuses negative numbers with std::invalid_argument and the given message.
// NaN is not below 0 and passes: a number sent as text takes FiniteNonNegative.
struct NonNegative {
  const char *message;
  template <class T>
  void operator()(const T &v) const {
    if (v < 0) throw std::invalid_argument(message);
  }
};

// Refuses NaN and the infinities with std::invalid_argument and the given
// message: a number that goes into a request as text would read "nan" or
// "inf" there, which no service reads as a number.
struct Finite {
  const char *message;
  template <class T>
  void operator()(const T &v) const {
    if constexpr (std::is_floating_point_v<T>)
      if (!std::isfinite(v)) throw std::invalid_argument(message);
  }
};

// Refuses what is not a finite number >= 0 (NaN and +infinity included) with
// std::invalid_argument and the given message; -0 passes.
struct FiniteNonNegative {
  const char *message;
  template <class T>
  void operator()(const T &v) const {
    Finite{message}(v);
    if (!(v >= T(0))) throw std::invalid_argument(message);
  }
};

// Refuses the empty text with std::invalid_argument and the given message.
struct NotEmpty {
  const char *message;
  void operator()(const std::string &v) const {
    if (v.empty()) throw std::invalid_argument(message);
  }
};

// A file path: one holding a NUL byte is refused (CheckPath: std::invalid_argument
// "embedded null byte"), as Python's open() refuses it.
struct PathText {
  void operator()(const std::string &path) const { CheckPath(path); }
};

// Both checks, the first one first.
template <class First, class Second>
struct Both {
  First first;
  Second second;
  template <class T>
  void operator()(const T &v) const {
    first(v);
    second(v);
  }
};

// A property over `slot`, a stored value of the object that owns both: the
// getter returns the slot, the setter runs `check` and then stores the value
// (an optional slot becomes set). The check throws before anything is stored.
template <class Value, class Arg = Value, class Check = AcceptAll>
Property<Value, Arg> BindProperty(Value &slot, Check check = {}) {
  return Property<Value, Arg>([&slot]() -> const Value & { return slot; },
                              [&slot, check](const Arg &v) {
                                check(v);
                                slot = v;
                              });
}

// The default, copy and assignment of a record whose properties are all bound
// into its member `stored`: copies take the stored values, running no setter.
#define OSTREL_COPIES_STORED_VALUES(Name, stored) \
  Name() = default;                                \
  Name(const Name &other) : Name() { stored = other.stored; } \
  Name &operator=(const Name &other) {             \
    stored = other.stored;                         \
    return *this;                                  \
  }

template <class T, class Check = AcceptAll>
Property<std::optional<T>, T> BindOptionalProperty(std::optional<T> &slot, Check check = {}) {
  return BindProperty<std::optional<T>, T, Check>(slot, check);
}

}  // namespace tessel::client
