// The shortcut by which a row tells that a coefficient's shortest text is
// its lattice fraction (row_detail::ShortFractionText) agrees with the text
// itself wherever it answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "core/constraint/row.hpp"

using namespace tessel;

namespace {

TEST(ShortFractionText, AgreesWithTheShortestText) {
  std::mt19937_64 rng(97);
  const int64_t dens[] = {1, 2, 4, 5, 8, 10, 16, 20, 25, 40, 100, 125, 1000, 1024, 3125, 10000};
  int shortcut = 0;
  for (int trial = 0; trial < 200000; ++trial) {
    const int64_t den = dens[trial % 16];
    // Numerators of a few digits to the edge of the exact doubles.
    const int64_t bound = int64_t(1) << (4 + trial % 50);
    int64_t n = std::uniform_int_distribution<int64_t>(-bound, bound)(rng);
    if (n == 0) n = 1;
    const double d = static_cast<double>(n) / static_cast<double>(den);
    const auto [digits, exponent] = row_detail::DigitsOf(d);
    // The text D 10^E against n / den, in 128 bits.
    unsigned __int128 left = static_cast<unsigned __int128>(digits) * static_cast<unsigned __int128>(den);
    unsigned __int128 right = static_cast<unsigned __int128>(n < 0 ? -n : n);
    for (int i = 0; i < exponent; ++i) left *= 10;
    for (int i = 0; i < -exponent; ++i) right *= 10;
    if (row_detail::ShortFractionText(d, n, den)) {
      ++shortcut;
      ASSERT_TRUE(left == right) << n << " / " << den;
    }
    // Another double is never taken for the fraction.
    EXPECT_FALSE(row_detail::ShortFractionText(std::nextafter(d, 2 * d), n, den)) << n << " / " << den;
  }
  EXPECT_GT(shortcut, 50000);
}

}  // namespace
