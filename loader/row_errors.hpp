// Errors raised while one row of a model file is formulated name that row.
//
// A file of 10^5 rows that fails with "second argument must NOT be less than
// expected minimum value" alone leaves the user searching; the readers run
// each row's formulation through NamingRow, which throws the error again with
// the row's description in front of its message ("row "c7" (line 12): ..."),
// as the same standard exception type, so Python sees the same exception
// class. A plain std::bad_alloc (memory exhausted) and exceptions that are not
// standard errors pass unchanged.
#pragma once

#include <stdexcept>
#include <string>

#include "core/memory.hpp"

namespace tessel::loader {

// f(), with any standard error it throws prefixed by where() + ": ". `where`
// runs only when there is an error to name.
template <class Where, class F>
decltype(auto) NamingRow(Where &&where, F &&f) {
  try {
    return f();
  } catch (const utility::MemoryRefused &e) {
    throw utility::MemoryRefused(where() + ": " + e.what());
  } catch (const std::invalid_argument &e) {
    throw std::invalid_argument(where() + ": " + e.what());
  } catch (const std::domain_error &e) {
    throw std::domain_error(where() + ": " + e.what());
  } catch (const std::length_error &e) {
    throw std::length_error(where() + ": " + e.what());
  } catch (const std::out_of_range &e) {
    throw std::out_of_range(where() + ": " + e.what());
  } catch (const std::logic_error &e) {
    throw std::logic_error(where() + ": " + e.what());
  } catch (const std::overflow_error &e) {
    throw std::overflow_error(where() + ": " + e.what());
  } catch (const std::underflow_error &e) {
    throw std::underflow_error(where() + ": " + e.what());
  } catch (const std::range_error &e) {
    throw std::range_error(where() + ": " + e.what());
  } catch (const std::runtime_error &e) {
    throw std::runtime_error(where() + ": " + e.what());
  }
}

}  // namespace tessel::loader
