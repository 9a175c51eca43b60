// Declares the binding library's conversions of the C++ integer and
// floating-point types as the module's own (python/number_casters.hpp
// defines them). The build reads this header first in every C++ source that
// is linked with the native library, the module's included: a source that
// converts a number with the binding library, yet never saw the definitions,
// then fails to compile ("incomplete type ... type_caster<int, void>")
// instead of compiling the library's own conversion, which the linker could
// keep in place of the module's. Such a source includes
// python/number_casters.hpp before its first conversion.
//
// No header is needed here: the declarations name the library's class
// template in its own namespace (hidden, as the library declares it under
// GCC and clang) and define nothing.
#pragma once

#if defined(__GNUG__)
namespace pybind11 __attribute__((visibility("hidden"))) {
#else
namespace pybind11 {
#endif
namespace detail {

template <typename type, typename SFINAE>
class type_caster;

template <>
class type_caster<signed char, void>;
template <>
class type_caster<unsigned char, void>;
template <>
class type_caster<short, void>;
template <>
class type_caster<unsigned short, void>;
template <>
class type_caster<int, void>;
template <>
class type_caster<unsigned int, void>;
template <>
class type_caster<long, void>;
template <>
class type_caster<unsigned long, void>;
template <>
class type_caster<long long, void>;
template <>
class type_caster<unsigned long long, void>;
template <>
class type_caster<float, void>;
template <>
class type_caster<double, void>;
template <>
class type_caster<long double, void>;

}  // namespace detail
}  // namespace pybind11
