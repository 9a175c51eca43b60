// Timing and peak-memory helpers shared by the benchmarks.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

// The peak resident memory of this program: VmHWM, which starts afresh when
// a program is started (the resource usage's maximum would include the
// process that started it, from before its exec).
inline double PeakRssMiB() {
  if (FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(f);
    if (kib >= 0) return static_cast<double>(kib) / 1024.0;
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// The processor time of this program so far, on all of its threads (user and
// system), in seconds.
inline double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Runs f `repeat` times and returns the best time in seconds.
template <class F>
double Best(int repeat, F &&f) {
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    Stopwatch w;
    f();
    best = std::min(best, w.Seconds());
  }
  return best;
}

// Fills `real` and `integer` (polynomials over binary variables) with the same
// `terms` monomials of a sparse quadratic polynomial over 8192 variables:
// quadratic terms with linear ones filling up.
template <class Real, class Integer>
void FillQuadraticPolys(Real &real, Integer &integer, std::size_t terms) {
  using Kind = typename Real::Kind;
  constexpr uint32_t kVars = 8192;
  for (std::size_t k = 0; real.size() < terms; ++k) {
    const auto i = static_cast<uint32_t>(k % kVars), j = static_cast<uint32_t>((k / kVars + 1 + k % kVars) % kVars);
    const Kind m = i == j ? Kind::Single(i) : Kind{i, j};
    real.AddTerm(m, 0.5 + static_cast<double>(k % 97) * 0.013);
    integer.AddTerm(m, 1 + static_cast<int>(k % 97));
  }
}

inline void Row(const std::string &name, double seconds, const std::string &extra = "") {
  std::printf("%-44s %10.3f s   peak RSS %8.1f MiB  %s\n", name.c_str(), seconds, PeakRssMiB(), extra.c_str());
}

}  // namespace bench
