// Core polynomial algebra: term rule, symbols, products, conversions, text.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/interrupt.hpp"
#include "core/poly.hpp"
#include "core/poly_convert.hpp"
#include "core/poly_matrix.hpp"
#include "core/poly_text.hpp"
#include "interrupt_test_util.hpp"

using namespace tessel;
using BP = Poly<Binary, double>;
using BIP = Poly<Binary, int>;
using IP = Poly<Ising, double>;
using IIP = Poly<Ising, int>;

namespace {
BP Var(Index i, double c = 1.0) { return BP(Binary::Single(i), c); }
IP Spin(Index i, double c = 1.0) { return IP(Ising::Single(i), c); }
}  // namespace

TEST(PolyCore, LoadTimeConstants) {
  EXPECT_TRUE(BP::Zero.empty());
  EXPECT_TRUE(IIP::Zero.empty());
  ASSERT_EQ(IIP::One.size(), 1u);
  EXPECT_EQ(IIP::One.constant(), 1);
  EXPECT_EQ(IIP::One.symbol, U's');
  EXPECT_EQ(BP::One.symbol, U'q');
  EXPECT_EQ(BP::One.constant(), 1.0);
}

TEST(PolyCore, ConstantsAndTermRule) {
  EXPECT_TRUE(BP(1e-11).empty());
  EXPECT_TRUE(BP(-0.0).empty());
  EXPECT_TRUE(std::isnan(BP(std::nan("")).constant()));
  EXPECT_EQ(BIP(2.9).constant(), 2);
  EXPECT_EQ(BIP(-2.9).constant(), -2);
  EXPECT_TRUE(BIP(0.5).empty());
  EXPECT_THROW(BIP(std::nan("")), std::invalid_argument);
  EXPECT_THROW(BIP(1e12), std::overflow_error);

  BP p;
  p.AddTerm(Binary{1}, 1e-10);
  EXPECT_TRUE(p.empty());
  p.AddTerm(Binary{1}, 1.0);
  p.AddTerm(Binary{1}, -1.0 + 1e-11);
  EXPECT_TRUE(p.empty());
  BP c(0.1);
  c += 0.2;
  c -= 0.3;
  EXPECT_TRUE(c.empty());
}

TEST(PolyCore, SymbolsOfResults) {
  BP a = Var(0), b = Var(1);
  a.symbol = U'x';
  b.symbol = U'y';
  EXPECT_EQ((a + b).symbol, U'q');
  EXPECT_EQ((a - b).symbol, U'y');
  EXPECT_EQ((-a).symbol, U'x');
  EXPECT_EQ((a + 3).symbol, U'x');
  EXPECT_EQ((a | b).symbol, U'q');
  EXPECT_EQ((~a).symbol, U'x');
  BP moved = std::move(a);
  EXPECT_EQ(a.symbol, U'x');
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(moved.symbol, U'x');
}

TEST(PolyCore, ProductsOfBothKinds) {
  BP x1 = Var(1);
  EXPECT_TRUE(((x1 + 1) * (x1 + 1)).Equals(3 * x1 + 1));
  EXPECT_TRUE((x1 * (1 - x1)).empty());
  IP s1 = Spin(1);
  EXPECT_TRUE(((s1 + 1) * (s1 + 1)).Equals(2 * s1 + 2));
  EXPECT_TRUE(IP::Pow(s1, 2).Equals(IP(1.0)));
  EXPECT_TRUE(IP::Pow(s1, 3).Equals(s1));
  EXPECT_TRUE(BP::Pow(BP(), 0).Equals(BP(1.0)));
  BP tiny(Binary{1}, 1e-6);
  EXPECT_TRUE((tiny * BP(Binary{2}, 1e-5)).empty());
  BP p(Binary{1}, 1e-5);
  p *= 1e-6;
  EXPECT_EQ(p.size(), 1u);  // in-place scaling keeps tiny coefficients
  // A NaN scalar never passes the zero test: the product keeps its terms.
  const BP nan_product = (Var(0) + 2) * std::nan("");
  EXPECT_EQ(nan_product.size(), 2u);
  for (const auto &[m, c] : nan_product) EXPECT_TRUE(std::isnan(c));
}

// Squares of long polynomials (each pair of terms formed once) against the
// product with a copy and against the square of their values: overlapping
// monomials, a constant, negative and tiny coefficients, and integer
// products beyond 32 bits in the partial sums.
template <class P>
void ExpectSquareIsProductWithCopy(const P &p) {
  using K = typename P::Kind;
  const P copy(p);
  const P square = p * p;
  EXPECT_TRUE(square.Equals(P::Multiply(p, copy)));
  P q(p);
  q *= q;
  EXPECT_TRUE(q.Equals(P::Multiply(p, copy)));
  for (int v = 0; v < 4; ++v) {
    auto value = [v](Index i) {
      if constexpr (K::kIsBinary) return static_cast<int>((i * 7 + v) % 3 == 0);
      return (i * 5 + v) % 2 ? 1 : -1;
    };
    if constexpr (std::is_same_v<typename P::Coef, double>) {
      const double x = p.Evaluate(value), y = square.Evaluate(value);
      EXPECT_NEAR(y, x * x, 1e-6 * (1 + x * x)) << v;
    } else {
      const int64_t x = p.template Evaluate<int64_t>(value), y = square.template Evaluate<int64_t>(value);
      EXPECT_EQ(y, x * x) << v;
    }
  }
}

TEST(PolyCore, SquaresOfLongPolynomials) {
  BP b(-1.0);
  IP s(2.0);
  BIP bi(3);
  IIP si(-1);
  for (Index i = 0; i < 24; ++i) {
    const double c = i % 5 == 0 ? 1e-6 : (i % 2 ? 1.5 : -2.0) * (i + 1);
    const Index j = (i * 7 + 3) % 24;
    b.AddTerm(Binary{i}, c);
    b.AddTerm(Binary{i, j}, c / 2);
    s.AddTerm(Ising{i}, c);
    s.AddTerm(Ising{i, j}, -c);
    bi.AddTerm(Binary{i}, i % 3 ? 7000 : -3);
    bi.AddTerm(Binary{i, j}, 1 - static_cast<int>(i));
    si.AddTerm(Ising{i, j}, 6553 + static_cast<int>(i));
  }
  ExpectSquareIsProductWithCopy(b);
  ExpectSquareIsProductWithCopy(s);
  ExpectSquareIsProductWithCopy(bi);
  ExpectSquareIsProductWithCopy(si);
  // Products that leave 32 bits and cancel: in (a s_0 + a s_1 + t)(a s_0 - a s_1 + t)
  // with a = 2^16, the constant and s_0 s_1 get 2^32 - 2^32 (and the constant
  // the squares of t). And (-2^31)^2
  // doubled is 2^63, one past 64 bits.
  IIP plus, minus;
  plus.AddTerm(Ising{0}, 65536);
  plus.AddTerm(Ising{1}, 65536);
  minus.AddTerm(Ising{0}, 65536);
  minus.AddTerm(Ising{1}, -65536);
  for (Index i = 2; i < 40; ++i) {
    plus.AddTerm(Ising{i}, 1);
    minus.AddTerm(Ising{i}, 1);
  }
  const IIP product = plus * minus;
  EXPECT_EQ(product.At(Ising()), 38);  // the squares of s_2 .. s_39
  EXPECT_EQ(product.Find(Ising{0, 1}), nullptr);
  for (int v = 0; v < 8; ++v) {
    auto value = [v](Index i) { return (i * 5 + v) % 3 ? 1 : -1; };
    EXPECT_EQ(product.Evaluate<int64_t>(value), plus.Evaluate<int64_t>(value) * minus.Evaluate<int64_t>(value));
  }
  IIP least;
  for (Index i = 0; i < 20; ++i) least.AddTerm(Ising{i}, std::numeric_limits<int>::min());
  least.AddTerm(Ising{30}, std::numeric_limits<int>::min());
  least.AddTerm(Ising{30, 31}, std::numeric_limits<int>::min());  // s_30 * s_30 s_31 = s_31
  least.AddTerm(Ising{31}, std::numeric_limits<int>::min());
  try {
    (void)(least * least);
    ADD_FAILURE() << "the square of -2^31 terms fits no 32-bit coefficient";
  } catch (const IntegerOverflow &e) {
    EXPECT_GE(e.value() < 0 ? -e.value() : e.value(), static_cast<__int128>(1) << 62);
  }
}

// Powers by repeated squaring against repeated products, over every bit
// pattern of small exponents.
template <class P>
void ExpectPowIsRepeatedProduct(P p) {
  p.symbol = U'y';
  P product = p;
  for (uint64_t n = 2; n <= 13; ++n) {
    product = P::Multiply(product, p);
    const P power = P::Pow(p, n);
    EXPECT_TRUE(power.Equals(product)) << "exponent " << n;
    EXPECT_EQ(power.symbol, U'y');
  }
}

TEST(PolyCore, PowersBySquaring) {
  BP b = Var(0, 0.5) + Var(1, -1.5) + BP(Binary{0, 2}, 0.25) + 1.0;
  IP s = Spin(0, 0.5) - Spin(1) + IP(Ising{1, 2}, 2.0) - 0.75;
  BIP bi = BIP(Binary{0}, 1) + BIP(Binary{1, 2}, -1) + 1;
  IIP si = IIP(Ising{0}, 1) + IIP(Ising{0, 1}, 1) - 1;
  ExpectPowIsRepeatedProduct(b);
  ExpectPowIsRepeatedProduct(s);
  ExpectPowIsRepeatedProduct(bi);
  ExpectPowIsRepeatedProduct(si);
  // A huge exponent takes a few dozen products: x ** (2^31 - 1) = x.
  EXPECT_TRUE(BP::Pow(Var(0), (uint64_t(1) << 31) - 1).Equals(Var(0)));
  EXPECT_TRUE(IP::Pow(Spin(0), uint64_t(1) << 40).Equals(IP(1.0)));
  EXPECT_TRUE(IP::Pow(Spin(0), (uint64_t(1) << 40) + 1).Equals(Spin(0)));
}

// The bound a product's memory check goes by: never below the product's
// real size, and as low as the index sets of the result's degrees allow, so
// that a product of many repeating pairs is not refused. The product of
// (1 + x_i) over 16 variables has every subset as a term; its square forms
// 2^31 pairs of terms but has no more than those 2^16 subsets.
TEST(PolyCore, ProductSizeBound) {
  BP sum, every(1.0);
  IP spins;
  for (Index i = 0; i < 10; ++i) {
    sum += Var(i);
    spins += Spin(i);
  }
  for (Index i = 0; i < 16; ++i) every *= 1.0 + Var(i);
  ASSERT_EQ(every.size(), 65536u);
  EXPECT_EQ(BP::ProductTermBound(sum, sum, 100), 55u);               // 10 singles, 45 pairs
  EXPECT_EQ(BP::ProductTermBound(sum + 1.0, sum + 1.0, 121), 56u);   // and the constant
  EXPECT_EQ(IP::ProductTermBound(spins, spins, 100), 56u);           // s * s = 1: sets of 0 to 2 spins
  EXPECT_EQ(BP::ProductTermBound(sum, sum, 20), 20u);                // never more than the pairs
  EXPECT_EQ(BP::ProductTermBound(every, every, (std::size_t(1) << 31) + (1 << 15)), 65536u);
  // Products of polynomials of mixed degrees stay within their bound.
  const BP mixed = sum * Var(3) + BP(Binary{2, 5, 9}, 2.0) - 1.0;
  const IP mixed_spins = spins * Spin(4) + IP(Ising{1, 6, 8}, -3.0) + 0.5;
  EXPECT_LE((mixed * sum).size(), BP::ProductTermBound(mixed, sum, mixed.size() * sum.size()));
  EXPECT_LE((mixed_spins * spins).size(), IP::ProductTermBound(mixed_spins, spins, mixed_spins.size() * spins.size()));
}

using interrupt_test::AlwaysInterrupted;
using interrupt_test::HookScope;
using interrupt_test::hook_calls;
using interrupt_test::NeverInterrupted;

// Long products ask the interrupt hook as they go; short ones never do.
TEST(PolyCore, LongProductsStopOnAnInterrupt) {
  // The product of (1 + x_i) over 9 variables: every subset, 512 terms; its
  // square is the product of (1 + 3 x_i).
  BP many(1.0), square(1.0);
  for (Index i = 0; i < 9; ++i) {
    many *= 1.0 + Var(i);
    square *= 1.0 + Var(i, 3.0);
  }
  ASSERT_EQ(many.size(), 512u);
  {
    HookScope scope(&AlwaysInterrupted);
    EXPECT_THROW(BP::Pow(many, 2), utility::KeyboardInterrupt);
    EXPECT_THROW(BP::Multiply(many, BP(many)), utility::KeyboardInterrupt);
    EXPECT_THROW(ToIsing(BP(Binary{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}), true),
                 utility::KeyboardInterrupt);
    hook_calls = 0;
    EXPECT_TRUE(BP::Pow(1.0 + Var(0) + Var(1), 7).Equals(1.0 + BP(Binary{0}, 127) + BP(Binary{1}, 127) +
                                                         BP(Binary{0, 1}, 1932)));  // too short to ask
    EXPECT_EQ(hook_calls.load(), 0);
  }
  HookScope scope(&NeverInterrupted);
  EXPECT_TRUE(BP::Pow(many, 2).Equals(square));
  EXPECT_GT(hook_calls.load(), 0);
}

// The copies of many terms that operators make (of an operand, or of terms
// shared with another polynomial until one of them changes) and the index
// made for a term added out of order ask the hook as they go; stopped, they
// leave every polynomial as it was. Those of a few terms never ask.
TEST(PolyCore, CopiesOfManyTermsStopOnAnInterrupt) {
  // 2^17 terms, nearly all of them with keys of three indices or more.
  BP many(1.0);
  for (Index i = 0; i < 17; ++i) many *= 1.0 + Var(i);
  ASSERT_EQ(many.size(), std::size_t(1) << 17);
  const BP reference = many * 1.0;  // terms of its own
  BP alone = many * 1.0, shared(many);
  IIP spins(1);
  for (Index i = 0; i < 17; ++i) spins *= 1 + IIP(Ising::Single(i), 2);
  const IIP spins_reference = spins * 1;
  const BP few = 1.0 + Var(0) + Var(1);
  {
    HookScope scope(&AlwaysInterrupted);
    EXPECT_THROW(many * 2.5, utility::KeyboardInterrupt);
    EXPECT_THROW(many / 2.0, utility::KeyboardInterrupt);
    EXPECT_THROW(many + 1.5, utility::KeyboardInterrupt);
    EXPECT_THROW(-many, utility::KeyboardInterrupt);
    EXPECT_THROW(-spins, utility::KeyboardInterrupt);
    EXPECT_THROW(shared += 1.5, utility::KeyboardInterrupt);
    EXPECT_THROW(shared *= 2.5, utility::KeyboardInterrupt);
    EXPECT_THROW(alone += Var(30), utility::KeyboardInterrupt);  // placed out of order: an index is made
    // q_0 is a term: the index q_30 needs is made before q_0 changes.
    EXPECT_THROW(alone += Var(0) + Var(30), utility::KeyboardInterrupt);
    EXPECT_THROW(spins += IIP(Ising::Single(0), 1) + IIP(Ising::Single(30), 1), utility::KeyboardInterrupt);
    EXPECT_THROW(alone /= 2.0, utility::KeyboardInterrupt);
    hook_calls = 0;
    BP changed = -(few * 2.5 + 1.5) / 2.0;
    changed += Var(30);
    EXPECT_TRUE(changed.Equals(-2.0 - BP(Binary{0}, 1.25) - BP(Binary{1}, 1.25) + Var(30)));
    EXPECT_EQ(hook_calls.load(), 0);
  }
  for (const BP *p : {&many, &alone, &shared}) EXPECT_TRUE(p->Equals(reference));
  EXPECT_TRUE(spins.Equals(spins_reference));
  alone += Var(30);
  EXPECT_EQ(alone.size(), reference.size() + 1);
  EXPECT_EQ(alone.At(Binary{30}), 1.0);
  for (const auto &[m, c] : reference) ASSERT_EQ(alone.At(m), c);
}

TEST(PolyCore, IntegerArithmeticIsExactAndDividesSafely) {
  BIP p(Binary{0}, std::numeric_limits<int>::max());
  try {
    p += BIP(Binary{0}, 1);
    ADD_FAILURE() << "2^31 is no 32-bit coefficient";
  } catch (const IntegerOverflow &e) {
    EXPECT_STREQ(e.what(),
                 "the coefficient 2147483648 of q_0 is outside the 32-bit range of integer coefficients "
                 "[-2147483648, 2147483647]");
    EXPECT_EQ(e.value(), static_cast<__int128>(1) << 31);
  }
  EXPECT_EQ(p.At(Binary{0}), std::numeric_limits<int>::max());  // unchanged
  BIP q(std::vector<BIP::Term>{{Binary{0}, 7}, {Binary{1}, -7}, {Binary{2}, 1}});
  BIP h = q / 2;
  EXPECT_EQ(h.size(), 2u);
  EXPECT_EQ(h.At(Binary{0}), 3);
  EXPECT_EQ(h.At(Binary{1}), -3);
  EXPECT_THROW(q / 0, DivisionByZero);
  EXPECT_THROW(BIP(std::numeric_limits<int>::min()) / -1, IntegerOverflow);
  BP r = q * 0.5;  // int poly times real is real
  EXPECT_DOUBLE_EQ(r.At(Binary{0}), 3.5);
}

TEST(PolyCore, Logic) {
  BP x = Var(0), y = Var(1);
  EXPECT_TRUE((x | x).Equals(x));
  EXPECT_TRUE((x ^ x).empty());
  EXPECT_TRUE((x | y).Equals(x + y - x * y));
  EXPECT_TRUE((x ^ y).Equals(x + y - 2 * x * y));
  EXPECT_TRUE(((2 * x) | x).Equals(x));
  BP a = x;
  a ^= a;
  EXPECT_TRUE(a.empty());
}

TEST(PolyCore, TextForm) {
  BP p = 2 * Var(0) * Var(1) - Var(2) + 3;
  EXPECT_EQ(ToString(p), "2 q_0 q_1 - q_2 + 3");
  EXPECT_EQ(ToString(BP()), "0");
  EXPECT_EQ(ToString(BP(-1.0)), "-1");
  EXPECT_EQ(ToString(Var(0) - 1), "q_0 - 1");
  EXPECT_EQ(ToString(1 + Var(1) + Var(0) * Var(1) + Var(0) * Var(2) + Var(0)), "q_0 q_1 + q_0 q_2 + q_0 + q_1 + 1");
  EXPECT_EQ(ToString(Var(10) + Var(2)), "q_2 + q_10");
  EXPECT_EQ(ToString(1 - Spin(0) * Spin(1)), "- s_0 s_1 + 1");
  EXPECT_EQ(ToString(Var(0, 0.9999)), "0.9999 q_0");
  BP z = Var(0) * Var(1);
  z.symbol = U'z';
  EXPECT_EQ(ToString(z), "z_0 z_1");
  EXPECT_EQ(Binary::print_symbol, U'x');
  EXPECT_EQ(ToString(BIP(Binary{0}, 3) - 2), "3 q_0 - 2");
  // Symbols beyond one byte print as UTF-8; magnitudes after "- " are never
  // negative, also for the most negative integer.
  const std::pair<Symbol, const char *> symbols[] = {
      {U'\u00e9', "\u00e9"}, {U'\u03bb', "\u03bb"}, {U'\u4e2d', "\u4e2d"}, {U'\U0001F600', "\U0001F600"}};
  for (const auto &[symbol, text] : symbols) {
    z.symbol = symbol;
    EXPECT_EQ(ToString(z), std::string(text) + "_0 " + text + "_1");
  }
  const int low = std::numeric_limits<int>::min();
  EXPECT_EQ(ToString(BIP(Binary{0}, low) + 1), "- 2147483648 q_0 + 1");
  EXPECT_EQ(ToString(BIP(Binary{0}) + low), "q_0 - 2147483648");
  EXPECT_EQ(ToString(BIP(low)), "-2147483648");
}

// A difference whose terms all cancel holds a term storage with nothing in
// it, which copies share; every change of such a copy must work on it.
TEST(PolyCore, CancelledPolynomialsShareAnEmptyStorage) {
  const BP sum = Var(0) + Var(1);
  const BP cancelled = sum - (Var(0) + Var(1));
  ASSERT_TRUE(cancelled.empty());
  BP a = cancelled;
  a += 1.0;
  EXPECT_TRUE(a.Equals(BP(1.0)));
  EXPECT_TRUE((-cancelled).empty());
  EXPECT_TRUE((~cancelled).Equals(BP(1.0)));
  BP b = cancelled;
  b ^= BP(2.0);
  EXPECT_TRUE(b.Equals(BP(2.0)));
  BP c = cancelled;
  c *= 3.0;
  EXPECT_TRUE(c.empty());
  const IIP spin_sum = IIP(Ising::Single(0)) + IIP(Ising::Single(1));
  const IIP spins = spin_sum - (IIP(Ising::Single(0)) + IIP(Ising::Single(1)));
  ASSERT_TRUE(spins.empty());
  IIP d = spins;
  d -= 1;
  EXPECT_TRUE(d.Equals(IIP(-1)));
  EXPECT_TRUE((spins + spins).empty());
  EXPECT_TRUE(cancelled.empty() && spins.empty());
}

TEST(PolyCore, KindConversions) {
  EXPECT_TRUE(ToBinary(Spin(0), true).Equals(2 * Var(0) - 1));
  EXPECT_TRUE(ToBinary(Spin(0), false).Equals(1 - 2 * Var(0)));
  IP s012 = Spin(0) * Spin(1) * Spin(2);
  BP up = ToBinary(s012, true);
  EXPECT_EQ(up.constant(), -1.0);
  EXPECT_EQ(up.At(Binary{0, 1, 2}), 8.0);
  EXPECT_EQ(up.At(Binary{0, 1}), -4.0);
  BP down = ToBinary(s012, false);
  EXPECT_EQ(down.At(Binary{0, 1, 2}), -8.0);
  EXPECT_EQ(down.At(Binary{2}), -2.0);
  EXPECT_TRUE(ToIsing(Var(0), false).Equals(0.5 - 0.5 * Spin(0)));
  EXPECT_TRUE(ToIsing(BP(Binary{0, 1, 2, 3}, 1e-9)).empty());
  BP p = 3 * Var(0) * Var(1) - 2 * Var(2) + 0.5;
  EXPECT_TRUE(ToBinary(ToIsing(p, false), false).Equals(p));
  EXPECT_TRUE(ToBinary(Spin(0) + Spin(0) * Spin(1)).Equals(4 * Var(0) * Var(1) - 2 * Var(1)));
}

TEST(PolyCore, ReplaceAndDecode) {
  BP p = 2 * Var(0) * Var(1) + 3 * Var(1) - 1;
  EXPECT_TRUE(Replace(p, {{1, 0}}).Equals(BP(-1.0)));
  EXPECT_TRUE(Replace(p, {{1, 1}}).Equals(2 * Var(0) + 2));
  IP s = Spin(0) * Spin(1) + Spin(0);
  EXPECT_TRUE(Replace(s, {{0, -1}}).Equals(-Spin(1) - 1));
  EXPECT_TRUE(Replace(s, {{0, -1}, {1, -1}}).empty());
  EXPECT_DOUBLE_EQ(p.Decode(std::vector<int>{1, 1}), 4.0);
  EXPECT_THROW(p.Decode(std::vector<int>{1}), std::out_of_range);
}

TEST(PolyCore, MatrixConversion) {
  BP p = 2 * Var(0) * Var(3) - Var(1) + 5;
  auto [Q, c] = ConvertToMatrix(p);
  EXPECT_EQ(Q.size(), 4u);
  EXPECT_EQ(Q(0, 3), 2.0);
  EXPECT_EQ(Q(1, 1), -1.0);
  EXPECT_EQ(c, 5.0);
  EXPECT_THROW(ConvertToMatrix(Var(0) * Var(1) * Var(2)), std::invalid_argument);
  EXPECT_THROW(ConvertToMatrix(Var(5), 3, QuboMatrix<double>()), std::out_of_range);
  QuboMatrix<double> one(1);
  one(0, 0) = 2;
  auto [J, k] = one.ToIsingMatrix(true);
  EXPECT_EQ(J(0, 0), 1.0);
  EXPECT_EQ(k, 1.0);
  auto [J2, k2] = one.ToIsingMatrix(false);
  EXPECT_EQ(J2(0, 0), -1.0);
  EXPECT_EQ(k2, 1.0);
}
