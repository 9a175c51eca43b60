// Upper-triangular QUBO and Ising matrices: storage, access, arithmetic,
// comparison, conversions and energies.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/poly.hpp"
#include "core/poly_matrix.hpp"

using namespace tessel;

namespace {

// A matrix from its rows of the upper triangle ({{a, b, c}, {d, e}, {f}}).
template <class M>
M Triangle(const std::vector<std::vector<typename M::value_type>> &rows) {
  return M::FromRows(
      rows.size(), [&](std::size_t i) { return rows[i].size(); }, [&](std::size_t i, std::size_t k) { return rows[i][k]; });
}

template <class K, class C>
Poly<K, C> RandomQuadratic(std::mt19937 &rng, Index n, int terms) {
  std::uniform_int_distribution<Index> var(0, n - 1);
  std::uniform_int_distribution<int> coef(-9, 9), degree(0, 2);
  Poly<K, C> p;
  for (int t = 0; t < terms; ++t) {
    std::vector<Index> idx;
    for (int d = degree(rng); d > 0; --d) idx.push_back(var(rng));
    C c = static_cast<C>(coef(rng));
    if constexpr (std::is_same_v<C, double>) c /= 4;
    p.AddTerm(K(idx.begin(), idx.end()), c);
  }
  return p;
}

// Every assignment of n variables: 0/1 for binary, -1/+1 for spins.
template <class K>
std::vector<std::vector<int>> Assignments(std::size_t n) {
  std::vector<std::vector<int>> all;
  for (unsigned bits = 0; bits < (1u << n); ++bits) {
    std::vector<int> x(n);
    for (std::size_t i = 0; i < n; ++i) {
      const int b = (bits >> i) & 1;
      x[i] = std::is_same_v<K, Binary> ? b : 2 * b - 1;
    }
    all.push_back(x);
  }
  return all;
}

}  // namespace

TEST(Matrix, PackedLayoutAndSizes) {
  for (std::size_t n : {0u, 1u, 2u, 5u}) {
    QuboMatrix<double> m(n);
    EXPECT_EQ(m.size(), n);
    EXPECT_EQ(m.size1(), n);
    EXPECT_EQ(m.size2(), n);
    ASSERT_EQ(m.data().size(), n * (n + 1) / 2);
    // Writing each cell its storage position shows the row-major packing.
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i; j < n; ++j) m(i, j) = static_cast<double>(k++);
    for (std::size_t p = 0; p < m.data().size(); ++p) EXPECT_EQ(m.data()[p], static_cast<double>(p));
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(m.Row(i).size(), n - i);
  }
}

TEST(Matrix, AccessIsChecked) {
  QuboMatrix<double> m(3);
  m(0, 1) = 1.5;
  const QuboMatrix<double> &cm = m;
  EXPECT_EQ(cm(1, 0), 0.0);  // below the diagonal reads 0
  EXPECT_EQ(cm(0, 1), 1.5);
  try {
    m(1, 0) = 3;
    FAIL() << "a write below the diagonal was accepted";
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "bad index");
  }
  // Symmetric access names the stored cell from either side.
  m.Cell(2, 0) = 4;
  EXPECT_EQ(cm(0, 2), 4.0);
  EXPECT_EQ(cm.Cell(2, 0), 4.0);
  // Nothing outside the matrix is reachable.
  EXPECT_THROW(m(0, 3), std::out_of_range);
  EXPECT_THROW(cm(3, 0), std::out_of_range);
  EXPECT_THROW(m.Cell(3, 3), std::out_of_range);
  EXPECT_THROW(cm.Cell(0, 7), std::out_of_range);
  EXPECT_THROW(m.Row(3), std::out_of_range);
  EXPECT_THROW(QuboMatrix<double>()(0, 0), std::out_of_range);
}

TEST(Matrix, SizesThatCannotBeStoredAreRefused) {
  const std::size_t max = std::numeric_limits<std::size_t>::max();
  for (std::size_t n : {max, max - 1, std::size_t(1) << 32, std::size_t(1) << 62}) {
    EXPECT_THROW(QuboMatrix<double>{n}, std::bad_alloc) << n;
    EXPECT_THROW(IsingMatrix<int>{n}, std::bad_alloc) << n;
    QuboMatrix<double> m(2);
    m(0, 1) = 1;
    EXPECT_THROW(m.resize(n), std::bad_alloc);
    EXPECT_EQ(m.size(), 2u);  // unchanged
    EXPECT_EQ(m(0, 1), 1.0);
    EXPECT_THROW(QuboMatrix<int>::FromFlat(n, 3, [](std::size_t) { return 0; }), std::bad_alloc);
  }
}

TEST(Matrix, ResizeKeepsLeadingCellsAndZeroesNewOnes) {
  QuboMatrix<double> m = Triangle<QuboMatrix<double>>({{1, 2, 3}, {4, 5}, {6}});
  m.resize(4);
  EXPECT_EQ(m, Triangle<QuboMatrix<double>>({{1, 2, 3, 0}, {4, 5, 0}, {6, 0}, {0}}));
  m.resize(2);
  EXPECT_EQ(m, Triangle<QuboMatrix<double>>({{1, 2}, {4}}));
  m.resize(2);
  EXPECT_EQ(m, Triangle<QuboMatrix<double>>({{1, 2}, {4}}));
  m.resize(3);
  EXPECT_EQ(m, Triangle<QuboMatrix<double>>({{1, 2, 0}, {4, 0}, {0}}));
  m.resize(0);
  EXPECT_EQ(m.size(), 0u);
  EXPECT_TRUE(m.data().empty());
}

TEST(Matrix, CellTypeConversion) {
  const QuboMatrix<double> real = Triangle<QuboMatrix<double>>({{1.9, -1.9}, {2.5}});
  const QuboMatrix<int> truncated(real);
  EXPECT_EQ(truncated.data(), (std::vector<int>{1, -1, 2}));
  const QuboMatrix<double> widened = truncated;  // implicit: nothing is lost
  EXPECT_EQ(widened.data(), (std::vector<double>{1, -1, 2}));

  QuboMatrix<double> bad(1);
  bad(0, 0) = std::nan("");
  EXPECT_THROW(QuboMatrix<int>{bad}, std::invalid_argument);
  bad(0, 0) = 1e12;
  EXPECT_THROW(QuboMatrix<int>{bad}, std::overflow_error);

  QuboMatrix<int> other(3);
  try {
    other.CopyCells(real);
    FAIL();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "matrix size is not the same");
  }
}

TEST(Matrix, ArithmeticTakesTheLargerSizeAndPromotes) {
  QuboMatrix<double> a3(3);
  QuboMatrix<int> b5(5);
  for (double &c : a3.data()) c = 1.5;
  int k = 0;
  for (int &c : b5.data()) c = ++k;

  const QuboMatrix<double> s = a3 + b5;  // int cells join a double result
  ASSERT_EQ(s.size(), 5u);  // no cell of the larger right operand is lost
  for (std::size_t i = 0; i < 5; ++i)
    for (std::size_t j = i; j < 5; ++j) EXPECT_EQ(s(i, j), (j < 3 ? 1.5 : 0.0) + b5(i, j));
  QuboMatrix<double> grown(a3);
  grown -= b5;
  ASSERT_EQ(grown.size(), 5u);
  EXPECT_EQ(grown(4, 4), -b5(4, 4));
  EXPECT_EQ(grown(0, 0), 1.5 - b5(0, 0));

  const QuboMatrix<double> d = b5 - a3;  // B's cells outside A are kept
  ASSERT_EQ(d.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i)
    for (std::size_t j = i; j < 5; ++j) EXPECT_EQ(d(i, j), b5(i, j) - (j < 3 ? 1.5 : 0.0));

  const QuboMatrix<int> twice = b5 * 2;
  const QuboMatrix<int> twice_left = 2 * b5;
  EXPECT_EQ(twice, twice_left);
  EXPECT_EQ(twice(0, 4), 10);
  const QuboMatrix<double> scaled = b5 * 0.5;
  EXPECT_EQ(scaled(0, 4), 2.5);
  const QuboMatrix<int> halves = b5 / 2;  // truncating
  EXPECT_EQ(halves(0, 4), 2);
  EXPECT_EQ((b5 / 2.0)(0, 4), 2.5);

  // IEEE division by a real zero; an integer zero divisor is refused.
  const QuboMatrix<double> inf = a3 / 0.0;
  EXPECT_TRUE(std::isinf(inf(0, 0)));
  EXPECT_THROW(b5 / 0, DivisionByZero);
  EXPECT_THROW(QuboMatrix<int>() / 0, DivisionByZero);

  // In place: self-aliasing is fine, the size stays.
  QuboMatrix<int> c = b5;
  c += c;
  EXPECT_EQ(c, twice);
  c -= b5;
  EXPECT_EQ(c, b5);
  c *= 3;
  EXPECT_EQ(c(0, 0), 3);
  c /= 3;
  EXPECT_EQ(c, b5);
  EXPECT_THROW(c /= 0, DivisionByZero);
  EXPECT_EQ(c, b5);  // unchanged by the refused division
  QuboMatrix<double> r = a3;
  r += b5;
  EXPECT_EQ(r, s);
  r *= 2;
  r /= 2.0;
  EXPECT_EQ(r, s);
}

// Integer results are exact or refused naming the first cell (in row order)
// that does not fit; in place, the matrix is then unchanged.
TEST(Matrix, IntegerArithmeticIsExactOrRefused) {
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  const auto m = Triangle<IsingMatrix<int>>({{1, 2, kMax}, {3, 4}, {kMin}});
  const auto ones = Triangle<IsingMatrix<int>>({{1, 1, 1}, {1, 1}, {1}});
  const struct {
    const char *name;
    std::function<void(IsingMatrix<int> &)> op;
    __int128 value;
    const char *cell;
  } cases[] = {
      {"+", [&](IsingMatrix<int> &a) { a = a + ones; }, __int128(kMax) + 1, "(0, 2)"},
      {"+=", [&](IsingMatrix<int> &a) { a += ones; }, __int128(kMax) + 1, "(0, 2)"},
      {"-", [&](IsingMatrix<int> &a) { a = a - ones; }, __int128(kMin) - 1, "(2, 2)"},
      {"-=", [&](IsingMatrix<int> &a) { a -= ones; }, __int128(kMin) - 1, "(2, 2)"},
      {"*", [&](IsingMatrix<int> &a) { a = 2 * a; }, __int128(kMax) * 2, "(0, 2)"},
      {"*=", [&](IsingMatrix<int> &a) { a *= 2; }, __int128(kMax) * 2, "(0, 2)"},
      // Five cells are multiplied before the last one fails: they are undone.
      {"*= -1", [&](IsingMatrix<int> &a) { a *= -1; }, -__int128(kMin), "(2, 2)"},
  };
  for (const auto &c : cases) {
    IsingMatrix<int> target = m;
    try {
      c.op(target);
      ADD_FAILURE() << c.name;
    } catch (const IntegerOverflow &e) {
      EXPECT_EQ(e.value(), c.value) << c.name;
      EXPECT_EQ(e.bits(), 32);
      EXPECT_EQ(std::string(e.what()), "the coefficient " + Int128Text(c.value) + " of cell " + c.cell +
                                           " is outside the 32-bit range of integer coefficients [-2147483648, 2147483647]");
    }
    EXPECT_EQ(target.data(), m.data()) << c.name;
  }
  // In place over several blocks of cells: a cell at each edge of the range
  // whose product with the factor fits, and just beyond it; a refusal in a
  // later block undoes the blocks before it.
  for (const int f : {2, -2, 3, -3, 7, -7, 65536, -65536, kMax, kMin, -1, 1, 0}) {
    std::vector<__int128> cells = {kMin, kMax};
    if (f != 0) {
      cells.clear();
      for (const __int128 edge : {__int128(kMin) / f, __int128(kMax) / f})
        for (int d = -1; d <= 1; ++d)
          if (edge + d >= kMin && edge + d <= kMax) cells.push_back(edge + d);
    }
    for (const __int128 c : cells) {
      QuboMatrix<int> big(40);  // 820 cells
      for (int &v : big.data()) v = 1;
      big(25, 30) = static_cast<int>(c);
      const QuboMatrix<int> before = big;
      const __int128 product = c * f;
      if (product >= kMin && product <= kMax) {
        big *= f;
        EXPECT_EQ(big(25, 30), static_cast<int>(product)) << f << " " << Int128Text(c);
        EXPECT_EQ(big(39, 39), f);
      } else {
        try {
          big *= f;
          ADD_FAILURE() << f << " " << Int128Text(c);
        } catch (const IntegerOverflow &e) {
          EXPECT_EQ(e.value(), product);
          EXPECT_NE(std::string(e.what()).find(" of cell (25, 30) "), std::string::npos) << e.what();
        }
        EXPECT_EQ(big.data(), before.data()) << f << " " << Int128Text(c);
      }
    }
  }

  // Results at the limits are exact.
  EXPECT_EQ((m - m).data(), std::vector<int>(6, 0));
  EXPECT_EQ((Triangle<QuboMatrix<int>>({{kMax}}) + Triangle<QuboMatrix<int>>({{kMin, 5}, {kMax}})).data(),
            (std::vector<int>{-1, 5, kMax}));
  EXPECT_EQ((Triangle<QuboMatrix<int>>({{kMin + 1}}) * -1)(0, 0), kMax);
  // The one quotient that does not fit 32 bits is an overflow like any other.
  EXPECT_THROW(Triangle<QuboMatrix<int>>({{kMin}}) / -1, IntegerOverflow);
}

TEST(Matrix, EqualityTolerance) {
  const double nan = std::nan("");
  struct Case {
    double left, right;
    bool equal;
  };
  for (const Case &c : {Case{0, 0, true}, Case{1e-10, 0, false}, Case{0.5e-10, 0, true}, Case{2, 2 + 1e-11, true},
                        Case{nan, 0, true}, Case{0, nan, true}}) {
    QuboMatrix<double> a(2), b(2);
    a(0, 1) = c.left;
    b(0, 1) = c.right;
    EXPECT_EQ(a == b, c.equal) << c.left << " vs " << c.right;
    EXPECT_EQ(a != b, !c.equal);
  }
  EXPECT_EQ(QuboMatrix<double>(0), QuboMatrix<double>(0));
  EXPECT_NE(QuboMatrix<double>(2), QuboMatrix<double>(3));
  QuboMatrix<double> d(1);
  QuboMatrix<int> i(1);
  d(0, 0) = 2.0;
  i(0, 0) = 2;
  EXPECT_TRUE(d == i);
  EXPECT_TRUE(i == d);
}

TEST(Matrix, EqualityWithTables) {
  QuboMatrix<double> m(2);
  m(0, 0) = 1;
  m(0, 1) = 2;
  m(1, 1) = 3;
  auto equals = [&](const std::vector<std::vector<double>> &t) {
    return m.EqualsTable(
        t.size(), [&](std::size_t r) { return t[r].size(); }, [&](std::size_t r, std::size_t c) { return t[r][c]; });
  };
  struct Case {
    std::vector<std::vector<double>> table;
    bool equal;
  };
  for (const Case &c : std::vector<Case>{
           {{{1, 2}, {0, 3}}, true},
           {{{1, 2}, {1e-10, 3}}, true},  // exactly the tolerance still counts as equal
           {{{1, 2.01}, {0, 3}}, false},
           {{{1, 2}, {1e-11, 3}}, true},  // below the diagonal: near 0 is fine
           {{{1, 2}, {1e-9, 3}}, false},
           {{{1, 2}, {std::nan(""), 3}}, true},
           {{{1, 2}, {0}}, false},  // ragged
           {{{1, 2}}, false},
           {{{1, 2, 0}, {0, 3, 0}}, false},
       })
    EXPECT_EQ(equals(c.table), c.equal);

  // Single-precision entries below the diagonal are tested in single precision.
  const float f = 1.00000001e-10f;  // rounds to the same float as 1e-10
  EXPECT_TRUE(m.EqualsTable(
      2, [](std::size_t) { return 2; }, [&](std::size_t r, std::size_t c) -> float { return r > c ? f : float(m(r, c)); }));
  // A size-0 matrix equals any table of 0 rows.
  EXPECT_TRUE(QuboMatrix<double>(0).EqualsTable(0, [](std::size_t) { return 3; }, [](std::size_t, std::size_t) { return 1; }));
}

TEST(Matrix, ConstructionFromFlatRuns) {
  struct Case {
    std::size_t n;
    std::vector<double> values;
    std::vector<double> cells;  // empty with ok = false: refused
    bool ok;
  };
  for (const Case &c : std::vector<Case>{
           {2, {1, 2, 3, 4}, {1, 2, 4}, true},  // full layout, 3 below the diagonal is skipped
           {2, {1, 2, 3}, {1, 2, 3}, true},     // triangle layout
           {1, {5}, {5}, true},
           {0, {}, {}, true},
           {0, {1}, {}, false},
           {3, {1, 2, 3, 4, 5}, {}, false},
       }) {
    std::vector<std::size_t> read;
    auto get = [&](std::size_t k) {
      read.push_back(k);
      return c.values[k];
    };
    if (!c.ok) {
      EXPECT_THROW(QuboMatrix<double>::FromFlat(c.n, c.values.size(), get), std::invalid_argument);
      continue;
    }
    const auto m = QuboMatrix<double>::FromFlat(c.n, c.values.size(), get);
    EXPECT_EQ(m.size(), c.n);
    EXPECT_EQ(m.data(), c.cells);
    EXPECT_EQ(read.size(), c.cells.size());  // entries below the diagonal are never read
  }
}

TEST(Matrix, ConstructionFromRows) {
  using M = QuboMatrix<double>;
  const M expected = Triangle<M>({{1, 2}, {4}});
  EXPECT_EQ(Triangle<M>({{1, 2}, {0, 4}}), expected);  // square rows
  EXPECT_EQ(Triangle<M>({{1, 2}, {99, 4}}), expected);  // below the diagonal is ignored
  EXPECT_EQ(Triangle<M>({}).size(), 0u);
  for (const auto &bad : std::vector<std::vector<std::vector<double>>>{{{1, 2}, {3, 4, 5}}, {{1, 2, 3}, {4}}, {{1}, {2}}}) {
    try {
      Triangle<M>(bad);
      FAIL();
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "matrix size is not the same");
    }
  }
}

TEST(Matrix, Text) {
  std::ostringstream os;
  os << QuboMatrix<double>(0) << '|' << Triangle<QuboMatrix<double>>({{0.5}}) << '|' << Triangle<QuboMatrix<double>>({{-2.5}})
     << '|' << Triangle<QuboMatrix<double>>({{1, 2}, {3}}) << '|' << Triangle<QuboMatrix<double>>({{1e6, 0.75}, {1e-7}}) << '|'
     << Triangle<IsingMatrix<int>>({{1, -2}, {3}});
  EXPECT_EQ(os.str(), "[]|[[0.5]]|[[-2.5]]|[[1, 2],\n [0, 3]]|[[1e+06, 0.75],\n [0, 1e-07]]|[[1, -2],\n [0, 3]]");
}

TEST(Matrix, KindConversionsOfTheDocumentedExample) {
  const auto q = Triangle<QuboMatrix<double>>({{0, 1, 2}, {0, 3}, {0}});
  auto [J, c] = q.ToIsingMatrix();
  EXPECT_EQ(J, Triangle<IsingMatrix<double>>({{0.75, 0.25, 0.5}, {1, 0.75}, {1.25}}));
  EXPECT_EQ(c, 1.5);
  auto [Jd, cd] = q.ToIsingMatrix(false);
  EXPECT_EQ(Jd, Triangle<IsingMatrix<double>>({{-0.75, 0.25, 0.5}, {-1, 0.75}, {-1.25}}));
  EXPECT_EQ(cd, 1.5);
  auto [same, zero] = q.ToBinaryMatrix();
  EXPECT_EQ(same, q);
  EXPECT_EQ(zero, 0.0);

  // Integer cells convert exactly or not at all: the first cell, in row
  // order, whose Ising coefficient is not an integer is named.
  auto [Ji, ci] = Triangle<QuboMatrix<int>>({{4, 8}, {-4}}).ToIsingMatrix();
  EXPECT_EQ(Ji, Triangle<IsingMatrix<int>>({{4, 2}, {0}}));
  EXPECT_EQ(ci, 2);
  auto [Jn, cn] = Triangle<QuboMatrix<int>>({{4, 8}, {-4}}).ToIsingMatrix(false);
  EXPECT_EQ(Jn, Triangle<IsingMatrix<int>>({{-4, 2}, {0}}));
  EXPECT_EQ(cn, 2);
  const struct {
    std::vector<std::vector<int>> rows;
    const char *message;
  } refused[] = {
      {{{1, 2, 3}, {4, 5}, {6}}, "the Ising coefficient of cell (0, 0) is 1.75, not an integer"},
      {{{3, 2}, {5}}, "the Ising coefficient of cell (0, 1) is 0.5, not an integer"},  // J00 = 2 is fine
      {{{2, 0}, {-3}}, "the Ising coefficient of cell (1, 1) is -1.5, not an integer"},
  };
  for (const auto &r : refused) {
    try {
      Triangle<QuboMatrix<int>>(r.rows).ToIsingMatrix();
      ADD_FAILURE() << r.message;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }

  const auto s = Triangle<IsingMatrix<double>>({{0, 1, 2}, {0, 3}, {0}});
  auto [Q, k] = s.ToBinaryMatrix();
  EXPECT_EQ(Q, Triangle<QuboMatrix<double>>({{-6, 4, 8}, {-8, 12}, {-10}}));
  EXPECT_EQ(k, 6.0);
  auto [Qi, ki] = IsingMatrix<int>(s).ToBinaryMatrix();
  EXPECT_EQ(Qi, QuboMatrix<int>(Q));
  EXPECT_EQ(ki, 6);

  auto [e, ez] = QuboMatrix<double>(0).ToIsingMatrix();
  EXPECT_EQ(e.size(), 0u);
  EXPECT_EQ(ez, 0.0);
}

// Over every assignment of small random models: the converted matrix plus
// its constant has the energies of the source, in both orientations.
TEST(Matrix, KindConversionsPreserveEnergies) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20; ++trial) {
    for (std::size_t n : {1u, 2u, 4u, 6u}) {
      QuboMatrix<double> q(n);
      IsingMatrix<int> s(n);
      std::uniform_int_distribution<int> coef(-20, 20);
      for (double &c : q.data()) c = coef(rng) / 8.0;
      for (int &c : s.data()) c = coef(rng);
      for (bool ascending : {true, false}) {
        const auto [J, cj] = q.ToIsingMatrix(ascending);
        const auto [Q, cq] = s.ToBinaryMatrix(ascending);
        for (const auto &bits : Assignments<Binary>(n)) {
          std::vector<int> spins(n);
          for (std::size_t i = 0; i < n; ++i) spins[i] = ascending ? 2 * bits[i] - 1 : 1 - 2 * bits[i];
          EXPECT_DOUBLE_EQ(J.Evaluate(spins) + cj, q.Evaluate(bits));
          EXPECT_EQ(Q.Evaluate(bits) + cq, s.Evaluate(spins));
        }
      }
    }
  }
}

template <class P>
class MatrixPolyRoundTrip : public ::testing::Test {};
using PolyKinds = ::testing::Types<Poly<Binary, double>, Poly<Binary, int>, Poly<Ising, double>, Poly<Ising, int>>;
TYPED_TEST_SUITE(MatrixPolyRoundTrip, PolyKinds);

// Polynomial -> matrix -> polynomial gives the polynomial back (less its
// constant), and the matrix energy plus the constant is the polynomial's
// value at every assignment.
TYPED_TEST(MatrixPolyRoundTrip, ValuesAndTermsSurvive) {
  using P = TypeParam;
  using K = typename P::Kind;
  using C = typename P::Coef;
  std::mt19937 rng(11);
  for (int trial = 0; trial < 30; ++trial) {
    const P p = RandomQuadratic<K, C>(rng, 5, 12);
    const auto [m, constant] = ConvertToMatrix(p);
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(m)>, QuboMatrixBase<K, C>>);
    EXPECT_EQ(m.size(), static_cast<std::size_t>(p.max_index()) + 1);
    EXPECT_EQ(constant, p.constant());
    P back = m.ToPoly();
    back += constant;
    EXPECT_TRUE(back.Equals(p));
    EXPECT_EQ(back.symbol, K::DefaultSymbol());
    for (const auto &x : Assignments<K>(m.size())) {
      const auto energy = m.Evaluate(x) + constant;
      if constexpr (std::is_same_v<C, double>) {
        EXPECT_NEAR(energy, p.Decode(x), 1e-9);
      } else {
        EXPECT_EQ(energy, p.Decode(x));
      }
    }
  }
}

TEST(MatrixFromPoly, SizesBasesAndRefusals) {
  using BP = Poly<Binary, double>;
  const BP q0(Binary::Single(0)), q1(Binary::Single(1));
  const BP p = 2 * q0 * q1 - q1 + 3;

  auto [m, c] = ConvertToMatrix(p);
  EXPECT_EQ(m, Triangle<QuboMatrix<double>>({{0, 2}, {-1}}));
  EXPECT_EQ(c, 3.0);

  auto [m5, c5] = ConvertToMatrix(p, 5, QuboMatrix<double>());
  EXPECT_EQ(m5.size(), 5u);
  EXPECT_EQ(m5(0, 1), 2.0);
  EXPECT_EQ(m5.ToPoly().size(), 2u);

  // Constants alone: size 1, or size 0 when asked.
  auto [one, five] = ConvertToMatrix(BP(5));
  EXPECT_EQ(one, QuboMatrix<double>(1));
  EXPECT_EQ(five, 5.0);
  auto [none, zero] = ConvertToMatrix(BP(), 0, QuboMatrix<double>());
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(zero, 0.0);

  // A base keeps its cells and receives the terms on top.
  QuboMatrix<double> base(2);
  base(0, 0) = 7;
  base(0, 1) = 1;
  auto [grown, gc] = ConvertToMatrix(q0 * q1, 3, base);
  EXPECT_EQ(grown, Triangle<QuboMatrix<double>>({{7, 2, 0}, {0, 0}, {0}}));

  // Cubic terms are refused, and indices without a cell never reach the cells.
  try {
    ConvertToMatrix(p + q0 * q1 * BP(Binary::Single(2)), 10, QuboMatrix<double>());
    FAIL();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "argument poly must be quadratic equation");
  }
  EXPECT_THROW(ConvertToMatrix(p, 1, QuboMatrix<double>()), std::out_of_range);
  EXPECT_THROW(ConvertToMatrix(BP(Binary::Single(4)), 0, QuboMatrix<double>()), std::out_of_range);

  // Ising polynomials give Ising matrices with the same layout.
  using IP = Poly<Ising, double>;
  const IP s = 0.5 * IP(Ising::Single(0)) + IP(Ising{0, 2});
  auto [J, k] = ConvertToMatrix(s);
  EXPECT_EQ(J, Triangle<IsingMatrix<double>>({{0.5, 0, 1}, {0, 0}, {0}}));
  EXPECT_EQ(k, 0.0);
}

TEST(MatrixToPoly, SkipsCellsWithinTolerance) {
  QuboMatrix<double> m(3);
  m(0, 1) = 1;
  m(0, 2) = 2;
  m(1, 2) = 3;
  m(2, 2) = 1e-11;
  const Poly<Binary, double> p = m.ToPoly();
  EXPECT_EQ(p.size(), 3u);
  EXPECT_EQ(p.At(Binary{0, 2}), 2.0);
  m(2, 2) = std::nan("");
  EXPECT_EQ(m.ToPoly().size(), 4u);  // a NaN is kept
}

TEST(MatrixEvaluate, CommonPartOfMatrixAndValues) {
  const auto q = Triangle<QuboMatrix<double>>({{1, 2, 4}, {8, 16}, {32}});
  EXPECT_EQ(q.Evaluate(std::vector<int>{0, 1, 1}), 8 + 16 + 32);
  EXPECT_EQ(q.Evaluate(std::vector<int>{1, 1}), 1 + 2 + 8);  // fewer values: the leading variables
  EXPECT_EQ(q.Evaluate(std::vector<int>{1, 0, 0, 1, 1}), 1);  // more values: the extra ones ignored
  EXPECT_EQ(q.Evaluate(std::vector<int>{}), 0);
  EXPECT_EQ(q.Evaluate(std::vector<double>{0.5, 0, 0}), 0.25);

  // Integer cells take integer values: reals truncate.
  EXPECT_EQ(QuboMatrix<int>(q).Evaluate(std::vector<double>{0.9, 1.0, 0}), 8);

  const auto s = Triangle<IsingMatrix<double>>({{2}});
  EXPECT_EQ(s.Evaluate(std::vector<int>{1}), 2.0);
  EXPECT_EQ(s.Evaluate(std::vector<int>{-1}), -2.0);
}

// Integer energies are exact 64-bit values: row sums that leave 64 bits are
// taken in 128, and only an energy beyond 64 bits is refused.
TEST(MatrixEvaluate, IntegerEnergiesAreExact) {
  static_assert(std::is_same_v<decltype(QuboMatrix<int>().Evaluate(std::vector<int>{})), int64_t>);
  static_assert(std::is_same_v<decltype(IsingMatrix<int>().Evaluate(std::vector<double>{})), int64_t>);
  static_assert(std::is_same_v<decltype(IsingMatrix<double>().Evaluate(std::vector<int>{})), double>);
  constexpr int64_t kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  const std::vector<std::vector<int>> rows = {{int(kMin), int(kMin), int(kMin)}, {int(kMin), int(kMin)}, {int(kMin)}};
  const auto spins = Triangle<IsingMatrix<int>>(rows);
  EXPECT_EQ(spins.Evaluate(std::vector<int>{1, 1, 1}), 6 * kMin);
  EXPECT_EQ(spins.Evaluate(std::vector<int>{1, -1, -1}), -2 * kMin);  // couplings -1 - 1 + 1, fields 1 - 1 - 1
  EXPECT_EQ(Triangle<QuboMatrix<int>>(rows).Evaluate(std::vector<int>{1, 0, 1}), 3 * kMin);
  // Row 0 sums 3 kMax^2, beyond 64 bits; rows 1 and 2 take it back.
  const auto wide = Triangle<QuboMatrix<int>>({{5, int(kMax), int(kMax), int(kMax)}, {0, -2, -1}, {0, 0}, {0}});
  EXPECT_EQ(wide.Evaluate(std::vector<int>{1, int(kMax), int(kMax), int(kMax)}), 5);
  EXPECT_EQ(Triangle<QuboMatrix<int>>({{int(kMax)}}).Evaluate(std::vector<int>{1 << 16}), kMax << 32);
  try {
    Triangle<IsingMatrix<int>>({{int(kMax)}}).Evaluate(std::vector<int>{1 << 16});
    FAIL();
  } catch (const IntegerOverflow &e) {
    const __int128 exact = __int128(kMax) * (int64_t(1) << 32) + __int128((1 << 16) - 1) * kMax;
    EXPECT_EQ(e.value(), exact);
    EXPECT_EQ(e.bits(), 64);
    EXPECT_EQ(std::string(e.what()), "the energy " + Int128Text(exact) +
                                         " is outside the 64-bit range [-9223372036854775808, "
                                         "9223372036854775807]");
  }
}

// Integer cells add a polynomial exactly: 32-bit coefficients into a base
// whose cell would overflow are refused naming the cell, and a 64-bit
// polynomial (an exact sum) is narrowed once per cell and for the constant.
TEST(MatrixFromPoly, IntegerCellsAreExactOrRefused) {
  constexpr int kMax = std::numeric_limits<int>::max();
  QuboMatrix<int> base(2);
  base(0, 1) = kMax;
  Poly<Binary, int> one;
  one.AddTerm(Binary{0, 1}, 1);
  try {
    ConvertToMatrix(one, 2, base);
    FAIL();
  } catch (const IntegerOverflow &e) {
    EXPECT_STREQ(e.what(),
                 "the coefficient 2147483648 of cell (0, 1) is outside the 32-bit range of integer coefficients "
                 "[-2147483648, 2147483647]");
  }
  EXPECT_EQ(base(0, 1), kMax);  // taken by value: the caller's matrix is untouched

  using P64 = Poly<Ising, int64_t>;
  P64 wide;
  wide.AddTerm(Ising{0, 1}, int64_t(3000000000));
  wide.AddTerm(Ising::Single(1), int64_t(-1) << 40);
  wide.AddTerm(Ising{}, int64_t(-7));
  IsingMatrix<int> ising(2);
  ising(0, 1) = -2000000000;
  ising(1, 1) = 1;
  wide.AddTerm(Ising::Single(1), (int64_t(1) << 40) + 5);  // merges: the cell (1, 1) gets 5
  auto [m, c] = ConvertToMatrix(wide, 2, ising);
  static_assert(std::is_same_v<decltype(c), int>);
  EXPECT_EQ(m, Triangle<IsingMatrix<int>>({{0, 1000000000}, {6}}));
  EXPECT_EQ(c, -7);

  wide.AddTerm(Ising{0, 1}, int64_t(3000000000));
  EXPECT_THROW(ConvertToMatrix(wide, 2, ising), IntegerOverflow);
  P64 constant;
  constant.AddTerm(Ising{}, int64_t(5000000000));
  try {
    ConvertToMatrix(constant, 1, IsingMatrix<int>());
    FAIL();
  } catch (const IntegerOverflow &e) {
    EXPECT_STREQ(e.what(),
                 "the constant 5000000000 is outside the 32-bit range [-2147483648, 2147483647]");
  }
}
