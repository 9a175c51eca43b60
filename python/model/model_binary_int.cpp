// The quadratic model class of the BinaryInt kind.
#include "python/model/model_class.hpp"

namespace ostrel {

template void DeclareQuadraticModelClass<tessel::Binary, int>(Registration &, py::module_ &, const std::string &,
                                                              DocstringRegistry &);

}  // namespace ostrel
