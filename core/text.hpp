// Texts built in memory are whole or an exception, never cut short.
#pragma once

#include <ios>
#include <new>
#include <sstream>
#include <string>
#include <utility>

namespace tessel {

// The text that write(os) puts on a string stream. A stream whose string
// cannot grow fails quietly: it sets badbit and drops the rest of the text,
// so a text written on it may end in the middle of a term. This stream raises
// instead: the std::bad_alloc of the growth that failed, or std::bad_alloc
// for any other failure to write (a string stream fails only when its string
// cannot grow). Exceptions that write raises itself (an interrupt) pass
// unchanged.
template <class Write>
std::string WrittenText(Write &&write) {
  std::ostringstream os;
  os.exceptions(std::ios::badbit | std::ios::failbit);
  try {
    std::forward<Write>(write)(os);
  } catch (const std::ios_base::failure &) {
    throw std::bad_alloc();
  }
  return std::move(os).str();
}

// The text of anything a stream writes: WrittenText of os << v.
template <class T>
std::string TextOf(const T &v) {
  return WrittenText([&v](std::ostream &os) { os << v; });
}

}  // namespace tessel
