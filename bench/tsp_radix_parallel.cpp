// The second reference point of the travelling-salesman benchmarks, near the
// machine's limit: the same QUBO terms as bench_tsp_sort_merge (same
// distances, keys x << b | y with x <= y) written as (key, coefficient) pairs
// by all threads, partitioned once by the key's top bits (one scatter pass
// into 4096 buckets), each bucket sorted by radix and merged in cache, then
// compacted into one contiguous array. No part of the polynomial library is
// used. Prints each repetition's stage times, the "cold" (fresh buffers, page
// faults included; THP=1 asks for huge pages) and "warm" (buffers reused)
// medians, the merged term count and the program's peak resident memory; a
// fourth argument compares the result with std::sort.
//
//     bench_tsp_radix_parallel 200 32 5        # n, threads, repetitions
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

struct Pair {
  uint64_t key;
  double coef;
};

static double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Times {
  double gen = 0, scatter = 0, sort = 0, compact = 0, total = 0, alloc = 0;
  size_t terms = 0;
};

static const int kBucketBits = 12;

// VmHWM: the peak resident memory of this program.
static double PeakMiB() {
  double mib = 0;
  if (FILE *f = fopen("/proc/self/status", "r")) {
    char line[256];
    long kib;
    while (fgets(line, sizeof line, f))
      if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) mib = kib / 1024.0;
    fclose(f);
  }
  return mib;
}
#include <sys/mman.h>
// fresh buffers: malloc, or 2 MiB-aligned with MADV_HUGEPAGE when THP=1 is set
static Pair *Alloc(size_t bytes) {
  static const bool thp = getenv("THP") && atoi(getenv("THP"));
  if (!thp) return static_cast<Pair *>(malloc(bytes));
  const size_t huge = size_t(2) << 20;
  bytes = (bytes + huge - 1) / huge * huge;
  void *p = aligned_alloc(huge, bytes);
  madvise(p, bytes, MADV_HUGEPAGE);
  return static_cast<Pair *>(p);
}

Times Build(int n, const std::vector<double> &d, double a, int T, Pair *A, Pair *B, Pair *C, bool fresh,
            std::vector<Pair> *out) {
  Times tm;
  const uint64_t N = uint64_t(n) * n;
  int b = 0;
  while ((uint64_t(1) << b) < N) ++b;  // bits per index
  const int K = 2 * b;                 // significant key bits (compact key x<<b|y)
  const int shift = K > kBucketBits ? K - kBucketBits : 0;
  const size_t nb = size_t(1) << (K - shift);
  const size_t obj_per_t = size_t(n) * (n - 1);              // nonzero d entries
  const size_t pen_per = size_t(n) + size_t(n) * (n - 1) / 2;  // one one-hot block
  const size_t total = obj_per_t * n + 2 * pen_per * n;
  double t0 = now();
  if (fresh) {
    A = Alloc(total * sizeof(Pair));
    B = Alloc(total * sizeof(Pair));
    C = Alloc(total * sizeof(Pair));
  }
  double t1 = now();
  tm.alloc = t1 - t0;
  // 1. generate (compact keys x<<b|y)
#pragma omp parallel for num_threads(T) schedule(dynamic, 1)
  for (int task = 0; task < 3 * n; ++task) {
    auto key = [b](uint64_t x, uint64_t y) { return x <= y ? (x << b) | y : (y << b) | x; };
    if (task < n) {
      const int t = task, next = (t + 1) % n;
      Pair *p = A + obj_per_t * t;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          if (d[i * n + j] != 0) *p++ = {key(uint64_t(t) * n + i, uint64_t(next) * n + j), d[i * n + j]};
    } else if (task < 2 * n) {
      const int t = task - n;
      Pair *p = A + obj_per_t * n + pen_per * t;
      for (int i = 0; i < n; ++i) {
        const uint64_t u = uint64_t(t) * n + i;
        *p++ = {key(u, u), -a};
        for (int j = i + 1; j < n; ++j) *p++ = {key(u, uint64_t(t) * n + j), 2 * a};
      }
    } else {
      const int i = task - 2 * n;
      Pair *p = A + obj_per_t * n + pen_per * (n + i);
      for (int t = 0; t < n; ++t) {
        const uint64_t u = uint64_t(t) * n + i;
        *p++ = {key(u, u), -a};
        for (int s = t + 1; s < n; ++s) *p++ = {key(u, uint64_t(s) * n + i), 2 * a};
      }
    }
  }
  double t2 = now();
  tm.gen = t2 - t1;
  // 2. scatter into 2^kBucketBits buckets by the top key bits
  std::vector<size_t> hist(size_t(T) * nb, 0), bstart(nb + 1, 0);
#pragma omp parallel num_threads(T)
  {
    const int k = omp_get_thread_num();
    const size_t lo = total / T * k, hi = k == T - 1 ? total : total / T * (k + 1);
    size_t *h = &hist[size_t(k) * nb];
    for (size_t r = lo; r < hi; ++r) ++h[A[r].key >> shift];
#pragma omp barrier
#pragma omp single
    {
      size_t off = 0;
      for (size_t bk = 0; bk < nb; ++bk) {
        bstart[bk] = off;
        for (int j = 0; j < T; ++j) {
          const size_t c = hist[size_t(j) * nb + bk];
          hist[size_t(j) * nb + bk] = off;
          off += c;
        }
      }
      bstart[nb] = off;
    }
    for (size_t r = lo; r < hi; ++r) B[h[A[r].key >> shift]++] = A[r];
  }
  double t3 = now();
  tm.scatter = t3 - t2;
  // 3. per bucket: LSD radix sort of the low `shift` bits in cache, merge equal keys in place
  std::vector<size_t> cnt(nb + 1, 0);
  const int passes = (shift + 10) / 11;
  const int pbits = passes ? (shift + passes - 1) / passes : 0;
#pragma omp parallel num_threads(T)
  {
    std::vector<Pair> scratch;
    std::vector<uint32_t> h(size_t(1) << pbits);
#pragma omp for schedule(dynamic, 8)
    for (size_t bk = 0; bk < nb; ++bk) {
      Pair *lo = B + bstart[bk];
      const size_t m = bstart[bk + 1] - bstart[bk];
      if (m == 0) continue;
      if (scratch.size() < m) scratch.resize(m);
      Pair *src = lo, *dst = scratch.data();
      for (int p = 0; p < passes; ++p) {
        const int sh = p * pbits;
        const uint64_t mask = (uint64_t(1) << pbits) - 1;
        std::fill(h.begin(), h.end(), 0);
        for (size_t r = 0; r < m; ++r) ++h[(src[r].key >> sh) & mask];
        uint32_t off = 0;
        for (auto &c : h) {
          const uint32_t x = c;
          c = off;
          off += x;
        }
        for (size_t r = 0; r < m; ++r) dst[h[(src[r].key >> sh) & mask]++] = src[r];
        std::swap(src, dst);
      }
      // merge equal keys, writing back into the bucket
      size_t w = 0;
      for (size_t r = 0; r < m;) {
        Pair x = src[r++];
        while (r < m && src[r].key == x.key) x.coef += src[r++].coef;
        lo[w++] = x;
      }
      cnt[bk] = w;
    }
  }
  double t4 = now();
  tm.sort = t4 - t3;
  // 4. compaction into C (and back to the x<<32|y key form)
  std::vector<size_t> cstart(nb + 1, 0);
  for (size_t bk = 0; bk < nb; ++bk) cstart[bk + 1] = cstart[bk] + cnt[bk];
  const uint64_t lowmask = (uint64_t(1) << b) - 1;
#pragma omp parallel for num_threads(T) schedule(dynamic, 8)
  for (size_t bk = 0; bk < nb; ++bk) {
    const Pair *s = B + bstart[bk];
    Pair *o = C + cstart[bk];
    for (size_t r = 0; r < cnt[bk]; ++r) o[r] = {((s[r].key >> b) << 32) | (s[r].key & lowmask), s[r].coef};
  }
  double t5 = now();
  tm.compact = t5 - t4;
  tm.total = t5 - t0;
  tm.terms = cstart[nb];
  if (out) out->assign(C, C + tm.terms);
  if (fresh) {
    free(A);
    free(B);
    free(C);
  }
  return tm;
}

int main(int argc, char **argv) {
  const int n = argc > 1 ? atoi(argv[1]) : 200;
  const int T = argc > 2 ? atoi(argv[2]) : 32;
  const int reps = argc > 3 ? atoi(argv[3]) : 5;
  const bool check = argc > 4;
  // distances exactly as bench_tsp_sort_merge
  std::mt19937_64 gen(0);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> m(size_t(n) * n), d(m.size());
  for (auto &x : m) x = u(gen);
  double a = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      d[i * n + j] = i == j ? 0 : (m[i * n + j] + m[j * n + i]) / 2;
      a = std::max(a, d[i * n + j]);
    }
  const size_t total = size_t(n) * (n - 1) * n + 2 * (size_t(n) + size_t(n) * (n - 1) / 2) * n;
  printf("n=%d threads=%d pairs=%zu (%.1f MiB of 16-byte pairs)\n", n, T, total, total * 16.0 / (1 << 20));
  for (int fresh = 1; fresh >= 0; --fresh) {
    Pair *A = nullptr, *B = nullptr, *C = nullptr;
    if (!fresh) {
      A = static_cast<Pair *>(malloc(total * sizeof(Pair)));
      B = static_cast<Pair *>(malloc(total * sizeof(Pair)));
      C = static_cast<Pair *>(malloc(total * sizeof(Pair)));
      memset(A, 0, total * sizeof(Pair));
      memset(B, 0, total * sizeof(Pair));
      memset(C, 0, total * sizeof(Pair));
    }
    std::vector<double> tot;
    for (int r = 0; r < reps; ++r) {
      Times tm = Build(n, d, a, T, A, B, C, fresh, nullptr);
      tot.push_back(tm.total);
      printf("%s rep%d: total %.4f s (alloc %.4f gen %.4f scatter %.4f bucket-sort+merge %.4f compact %.4f) terms %zu\n",
             fresh ? "cold" : "warm", r, tm.total, tm.alloc, tm.gen, tm.scatter, tm.sort, tm.compact, tm.terms);
    }
    std::sort(tot.begin(), tot.end());
    printf("%s: median %.4f s, best %.4f s\n", fresh ? "cold (fresh buffers, page faults included)" : "warm (buffers reused)",
           tot[tot.size() / 2], tot[0]);
    if (!fresh && check) {
      std::vector<Pair> got;
      Build(n, d, a, T, A, B, C, false, &got);
      // reference: single-thread std::sort + merge, as bench_tsp_sort_merge
      std::vector<Pair> e;
      for (int t = 0; t < n; ++t) {
        const int next = (t + 1) % n;
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j)
            if (d[i * n + j] != 0) {
              uint64_t x = uint64_t(t) * n + i, y = uint64_t(next) * n + j;
              if (x > y) std::swap(x, y);
              e.push_back({(x << 32) | y, d[i * n + j]});
            }
      }
      for (int t = 0; t < n; ++t)
        for (int i = 0; i < n; ++i) {
          uint64_t x = uint64_t(t) * n + i;
          e.push_back({(x << 32) | x, -a});
          for (int j = i + 1; j < n; ++j) e.push_back({(x << 32) | (uint64_t(t) * n + j), 2 * a});
        }
      for (int i = 0; i < n; ++i)
        for (int t = 0; t < n; ++t) {
          uint64_t x = uint64_t(t) * n + i;
          e.push_back({(x << 32) | x, -a});
          for (int s = t + 1; s < n; ++s) e.push_back({(x << 32) | (uint64_t(s) * n + i), 2 * a});
        }
      double s0 = now();
      std::sort(e.begin(), e.end(), [](const Pair &p, const Pair &q) { return p.key < q.key; });
      size_t w = 0;
      for (size_t r = 0; r < e.size();) {
        Pair x = e[r++];
        while (r < e.size() && e[r].key == x.key) x.coef += e[r++].coef;
        e[w++] = x;
      }
      e.resize(w);
      double s1 = now();
      bool same = e.size() == got.size();
      double maxdiff = 0;
      for (size_t r = 0; same && r < e.size(); ++r) {
        same = e[r].key == got[r].key;
        maxdiff = std::max(maxdiff, std::fabs(e[r].coef - got[r].coef));
      }
      printf("check vs std::sort (1 thread, %.3f s sort+merge): %s (%zu terms, max coef diff %.3g)\n", s1 - s0,
             same ? "same keys" : "DIFFERENT", e.size(), maxdiff);
    }
    if (!fresh) {
      free(A);
      free(B);
      free(C);
    }
  }
  printf("peak %.1f MiB\n", PeakMiB());
  return 0;
}
