// The quadratic model class of the Binary kind.
#include "python/model/model_class.hpp"

namespace ostrel {

template void DeclareQuadraticModelClass<tessel::Binary, double>(Registration &, py::module_ &, const std::string &,
                                                                 DocstringRegistry &);

}  // namespace ostrel
