// The quadratic model class of the IsingInt kind.
#include "python/model/model_class.hpp"

namespace ostrel {

template void DeclareQuadraticModelClass<tessel::Ising, int>(Registration &, py::module_ &, const std::string &,
                                                             DocstringRegistry &);

}  // namespace ostrel
