// One instantiation of each matrix kind, so that the member functions compile
// once for the whole library.
#include "core/matrix.hpp"

namespace tessel {

template class QuboMatrixBase<Binary, double>;
template class QuboMatrixBase<Binary, int>;
template class QuboMatrixBase<Ising, double>;
template class QuboMatrixBase<Ising, int>;

}  // namespace tessel
