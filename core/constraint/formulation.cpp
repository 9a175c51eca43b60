// The constraint builders of the binary kind with real coefficients, compiled
// once for the library.
#include "core/constraint/formulation.hpp"

namespace tessel::constraint {

// These definitions match the extern template declarations that end formulation.hpp, which keep
// including files from instantiating these builders themselves; dropping one leaves their calls
// unresolved at link time.
template Constraint<Binary, double> LessEqual<Binary, double>(const Poly<Binary, double> &, double,
                                                              const std::string &, InequalityFormulation, double);
template Constraint<Binary, double> GreaterEqual<Binary, double>(const Poly<Binary, double> &, double,
                                                                 const std::string &, InequalityFormulation, double);
// Takes no ratio because a clamp has no relaxation: formulation codes 5 to 7 get the automatic
// encoding.
template Constraint<Binary, double> Clamp<Binary, double>(const Poly<Binary, double> &, double, double,
                                                          const std::string &, InequalityFormulation);
// Takes no formulation, since an equality draws no slack.
template Constraint<Binary, double> EqualTo<Binary, double>(const Poly<Binary, double> &, double,
                                                            const std::string &);

}  // namespace tessel::constraint
