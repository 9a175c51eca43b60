// The module's registration in two passes.
//
// pybind11 writes the type names of a signature (in help() and in the
// TypeError of a call that no overload takes) when the function is defined,
// from the classes registered at that moment; a class registered later shows
// as its C++ name. So in the first pass every part creates its classes and
// enums and hands over the definitions of their members and of its module
// functions; the second pass runs those definitions, once every class of the
// module exists, in the order they were handed over. That is the order in
// which a single pass would define them, so the overloads of every name keep
// their order (a call tries them in that order).
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

namespace ostrel {

namespace py = pybind11;

class Registration {
 public:
  Registration() = default;
  Registration(const Registration &) = delete;
  Registration &operator=(const Registration &) = delete;

  // Keeps `value` until the second pass is over; the reference stays valid
  // until then. For what the definitions read, such as docstring tables.
  template <class T>
  T &Keep(T value) {
    auto kept = std::make_shared<T>(std::move(value));
    T &ref = *kept;
    kept_.push_back(std::move(kept));
    return ref;
  }

  // Runs define() in the second pass.
  void Define(std::function<void()> define) {
    if (defining_) throw std::logic_error("a definition was handed over during the second pass");
    pending_.push_back(std::move(define));
  }

  // Runs define(object) in the second pass, on a copy of the handle `object`
  // (a class created in the first pass, or a module).
  template <class Object, class F>
  void Define(const Object &object, F define) {
    Define(std::function<void()>([handle = Object(object), define]() mutable { define(handle); }));
  }

  // Makes the binder now (its constructor creates its classes) and runs its
  // Declare() in the second pass.
  template <class Binder, class... Args>
  void Bind(Args &&...args) {
    auto binder = std::make_shared<Binder>(std::forward<Args>(args)...);
    Define(std::function<void()>([binder] { binder->Declare(); }));
  }

  // The second pass: every definition handed over, in order.
  void DefineAll() {
    defining_ = true;
    std::vector<std::function<void()>> pending = std::move(pending_);
    pending_.clear();
    for (auto &define : pending) define();
    defining_ = false;
    kept_.clear();
  }

 private:
  std::vector<std::function<void()>> pending_;
  std::vector<std::shared_ptr<void>> kept_;
  bool defining_ = false;
};

}  // namespace ostrel
