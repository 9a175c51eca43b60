// Mixed-coefficient and single-term operations, in-place division, Ising
// matrices and the reducers.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "core/poly.hpp"
#include "core/poly_matrix.hpp"
#include "core/poly_mixed.hpp"
#include "core/poly_reduce.hpp"

using namespace tessel;
using BP = Poly<Binary, double>;
using BIP = Poly<Binary, int>;
using IP = Poly<Ising, double>;
using IIP = Poly<Ising, int>;

namespace {
// The lowest int has no positive counterpart, so negating it or dividing it by -1 overflows in
// int.
constexpr int kMin = std::numeric_limits<int>::min();
}

TEST(PolyMixed, IntegerCoefficientsConvertBeforeNegation) {
  BIP q(Binary{0}, kMin);
  BP p;
  // A double holds 2147483648 exactly, so the sign has to change after the conversion from int;
  // negating first would overflow.
  EXPECT_DOUBLE_EQ((p - q).At(Binary{0}), 2147483648.0);
  EXPECT_DOUBLE_EQ((PolyTerm<Binary, int>(Binary{1}, kMin) - p).At(Binary{1}), -2147483648.0);
  EXPECT_DOUBLE_EQ((p - PolyTerm<Binary, int>(Binary{1}, kMin)).At(Binary{1}), 2147483648.0);
}

TEST(PolyMixed, SymbolsAndOrder) {
  IIP a(Ising{0}, 3);
  IP b(Ising{0}, 3.0);
  a.symbol = U'a';
  b.symbol = U'b';
  EXPECT_TRUE((a - b).empty());
  EXPECT_EQ((a - b).symbol, U'b');  // a copy of the real operand
  EXPECT_EQ((b - a).symbol, Ising::DefaultSymbol());
  EXPECT_EQ((a + b).symbol, Ising::DefaultSymbol());
  // Converting to the same coefficient type keeps the symbol, while the change from int to double
  // on the next line gives the default one.
  EXPECT_EQ(AsCoef<int>(a).symbol, U'a');
  EXPECT_EQ(AsCoef<double>(a).symbol, Ising::DefaultSymbol());
  // (s1 + s2)(s1 - s2) = 0: the cross terms cancel, s s = 1 twice.
  IP s = IP(Ising{1}) + IP(Ising{2});
  IIP d(Ising{1});
  d.AddTerm(Ising{2}, -1);
  EXPECT_TRUE((s * d).empty());
  // The comparison has a tolerance: a coefficient off by 5e-11 still counts as equal, one off by
  // 2e-10 does not.
  EXPECT_TRUE(Equal(IP(Ising{1}, 1.0 + 5e-11), IIP(Ising{1})));
  EXPECT_FALSE(Equal(IP(Ising{1}, 1.0 + 2e-10), IIP(Ising{1})));
}

TEST(PolyMixed, TermProductsTestEachProduct) {
  BP p(Binary{0}, 100.0);
  p.AddTerm(Binary{1}, 1e-3);
  // The factor 1e-11 is not dropped for being tiny by itself. Each product is tested: 100 * 1e-11
  // = 1e-9 stays, 1e-3 * 1e-11 = 1e-14 goes.
  const BP r = p * PolyTerm<Binary, double>(Binary{2}, 1e-11);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r.At(Binary{0, 2}), 1e-9);
  EXPECT_TRUE((p * PolyTerm<Binary, int>(Binary{2}, 0)).empty());
  // A term with a negligible coefficient equals the empty polynomial, but against a present term
  // even a difference of 1e-12 counts.
  EXPECT_TRUE(EqualsTerm(BP(), PolyTerm<Binary, double>(Binary{5}, 1e-11)));
  EXPECT_FALSE(EqualsTerm(BP(Binary{0}), PolyTerm<Binary, double>(Binary{0}, 1.0 + 1e-12)));
}

TEST(PolyMixed, InPlaceDivision) {
  BIP p(Binary{0}, -7);
  p.AddTerm(Binary{1}, 1);
  p.symbol = U'x';
  // Integer division truncates toward zero: -7 / 2 gives -3, and 1 / 2 gives 0, which removes that
  // term.
  p /= 2;
  EXPECT_EQ(p.size(), 1u);
  EXPECT_EQ(p.At(Binary{0}), -3);
  EXPECT_EQ(p.symbol, U'x');
  BIP m(Binary{0}, 4);
  m.AddTerm(Binary{1}, kMin);
  const BIP before = m;
  // 4 / -1 would succeed, but the other coefficient overflows, and the throw must leave both terms
  // as they were.
  EXPECT_THROW(m /= -1, IntegerOverflow);
  EXPECT_TRUE(m.Equals(before));
  EXPECT_THROW(m /= 0, DivisionByZero);
  BIP empty;
  // With no coefficient to divide, a zero divisor raises nothing.
  EXPECT_NO_THROW(empty /= 0);
  BP r(Binary{0}, 1.0);
  r /= 1e12;
  EXPECT_TRUE(r.empty());
}

TEST(PolyMixed, IsingMatrixAndSizeChecks) {
  IP p(Ising{0, 3}, 2.0);
  p.AddTerm(Ising{1}, -1.0);
  p.AddTerm(Ising{}, 5.0);
  auto [m, c] = ConvertToMatrix(p);
  // The largest index is 3, so the size is 4. Linear terms go on the diagonal and the constant is
  // returned apart.
  EXPECT_EQ(m.size(), 4u);
  EXPECT_DOUBLE_EQ(m(0, 3), 2.0);
  EXPECT_DOUBLE_EQ(m(1, 1), -1.0);
  EXPECT_DOUBLE_EQ(c, 5.0);
  // A size below the largest index is refused, not written out of bounds.
  EXPECT_THROW(ConvertToMatrix(p, 2, IsingMatrix<double>()), std::out_of_range);
  // Size 3 covers indices 0 to 2, so here the refusal comes from the degree: a matrix holds at
  // most pairs.
  EXPECT_THROW(ConvertToMatrix(IP(Ising{0, 1, 2}), 3, IsingMatrix<double>()), std::invalid_argument);
}

TEST(PolyReduce, Variables) {
  const auto index = [](std::size_t k) { return static_cast<Index>(k % 2 == 0 ? 3 : 5); };  // 3, 5, 3
  BIP sum = ReduceVariables<SumReducer, Binary, int>(3, index);
  EXPECT_EQ(sum.At(Binary{3}), 2);
  IP prod = ReduceVariables<ProductReducer, Ising, double>(3, index);
  EXPECT_DOUBLE_EQ(prod.At(Ising{5}), 1.0);
  EXPECT_EQ(prod.size(), 1u);
  BP xr = ReduceVariables<SymmetricDifferenceReducer, Binary, double>(3, index);
  EXPECT_TRUE(xr.Equals(BP(Binary{5})));  // x3 ^ x5 ^ x3 = x5
  // The union of two variables is x0 + x1 - x0 x1, hence -1 on the pair.
  BP un = ReduceVariables<UnionReducer, Binary, double>(2, [](std::size_t k) { return Index(k); });
  EXPECT_DOUBLE_EQ(un.At(Binary{0, 1}), -1.0);
  // The indices are 3, 3, 5. The first pair gives s3 s3 = 1, and the other two both give s3 s5.
  IIP pairs = PairSumOfVariables<Ising, int>(3, [](std::size_t k) { return Index(k == 2 ? 5 : 3); });
  EXPECT_EQ(pairs.constant(), 1);  // s3 s3
  EXPECT_EQ(pairs.At(Ising{3, 5}), 2);
  const BIP one = ReduceVariables<ProductReducer, Binary, int>(0, index);
  EXPECT_TRUE(one.Equals(BIP(1)));
}

TEST(PolyReduce, JoinsPutTheFirstResultLast) {
  // Union of 2 q0 with itself: (-2 q0)(2 q0) + 2 q0 + 2 q0 = 0.
  BP acc = UnionReducer::Identity<Binary, double>();
  UnionReducer::Join(acc, BP(Binary{0}, 2.0));
  EXPECT_TRUE(UnionReducer::JoinFirst(std::move(acc), BP(Binary{0}, 2.0)).empty());
  // Symmetric difference of the constants 2 and 3: 2 + 3 - 12 = -7.
  BIP s = SymmetricDifferenceReducer::Identity<Binary, int>();
  // Joining 3 to the identity leaves 3, and the 12 subtracted in the next step is 2 * 2 * 3.
  SymmetricDifferenceReducer::Join(s, BIP(3));
  EXPECT_EQ(SymmetricDifferenceReducer::JoinFirst(std::move(s), BIP(2)).constant(), -7);
}
