// The quadratic model class of the Ising kind.
#include "python/model/model_class.hpp"

namespace ostrel {

template void DeclareQuadraticModelClass<tessel::Ising, double>(Registration &, py::module_ &, const std::string &,
                                                                DocstringRegistry &);

}  // namespace ostrel
