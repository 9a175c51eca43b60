// The Gurobi library loader and the client's integer bounds, on the stand-in
// library. A successful load is final for a process, so every load scenario
// runs in a process of its own; this process loads the full stand-in.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/common/errors.hpp"
#include "client/gurobi/gurobi_client.hpp"
#include "core/constraint/formulation.hpp"

namespace {

namespace g = tessel::client::gurobi;
using tessel::Binary;
using tessel::Poly;

std::string Standin(const char *variant) {
  return std::string(OSTREL_GUROBI_STANDIN_DIR) + "/" + variant + "/lib/libgurobi95.so";
}

// The stand-in's call log and controls, on the copy the loader opened.
struct StandinLog {
  explicit StandinLog(const std::string &path) : handle(dlopen(path.c_str(), RTLD_NOW)) {}
  ~StandinLog() {
    if (handle) dlclose(handle);
  }
  std::string Text() const { return reinterpret_cast<const char *(*)()>(dlsym(handle, "standin_log"))(); }
  void Reset() const { reinterpret_cast<void (*)()>(dlsym(handle, "standin_reset"))(); }
  void *handle;
};

class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char *name_;
  std::optional<std::string> old_;
};

// Runs `scenario` in a new process; it returns "" or what went wrong.
void InNewProcess(std::string (*scenario)()) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string error = scenario();
        if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
        std::fflush(stderr);
        std::exit(error.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

#define REQUIRE(cond) \
  if (!(cond)) return std::string("failed: ") + #cond

TEST(GurobiLoader, DefaultCandidates) {
  {
    ScopedEnv home("GUROBI_HOME", nullptr);
    const auto c = g::gurobi_candidate_library_paths();
    ASSERT_EQ(c.size(), 40u);
    EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 5),
              (std::vector<std::string>{"/opt/gurobi951/linux64/lib/libgurobi95.so",
                                        "/opt/gurobi951/linux64/lib64/libgurobi95.so",
                                        "/opt/gurobi/linux64/lib/libgurobi95.so",
                                        "/opt/gurobi/linux64/lib64/libgurobi95.so",
                                        "/opt/gurobi950/linux64/lib/libgurobi95.so"}));
    EXPECT_EQ(c.back(), "/opt/gurobi/linux64/lib64/libgurobi75.so");
  }
  {
    ScopedEnv home("GUROBI_HOME", "/g");
    const auto c = g::gurobi_candidate_library_paths();
    ASSERT_EQ(c.size(), 60u);
    std::vector<std::string> tags;
    for (std::size_t i = 0; i < 20; i += 2) {
      EXPECT_EQ(c[i + 1], "/g/lib64/" + c[i].substr(7));
      tags.push_back(c[i].substr(16, 2));
    }
    EXPECT_EQ(c[0], "/g/lib/libgurobi95.so");
    EXPECT_EQ(tags, (std::vector<std::string>{"95", "95", "91", "91", "91", "90", "90", "81", "80", "75"}));
    EXPECT_EQ(c[20], "/opt/gurobi951/linux64/lib/libgurobi95.so");
  }
  {
    ScopedEnv home("GUROBI_HOME", "");
    EXPECT_EQ(g::gurobi_candidate_library_paths().front(), "/lib/libgurobi95.so");
  }
}

TEST(GurobiLoader, FailureThenSuccessWhichIsFinal) {
  InNewProcess([]() -> std::string {
    ScopedEnv home("GUROBI_HOME", nullptr);
    const auto failed = g::LoadGurobiDynamicLibrary({"/nowhere/libgurobi95.so"});
    REQUIRE(failed.is_error());
    REQUIRE(failed.UnwrapError().rfind(
                "Could not find the Gurobi shared library. Looked in: [/nowhere/libgurobi95.so, "
                "/opt/gurobi951/linux64/lib/libgurobi95.so, ",
                0) == 0);
    const std::string full = Standin("full");
    const auto loaded = g::LoadGurobiDynamicLibrary({full});
    REQUIRE(loaded.is_ok() && loaded.Unwrap() == "Found the Gurobi library in '" + full + "'.");
    try {
      loaded.UnwrapError();
      return "UnwrapError of an ok status did not throw";
    } catch (const std::runtime_error &e) {
      REQUIRE(std::string(e.what()) == "try to unwrap ok type as error type");
    }
    // Later paths are neither tried nor reported.
    const auto again = g::LoadGurobiDynamicLibrary({Standin("empty")});
    REQUIRE(again.is_ok() && again.Unwrap() == loaded.Unwrap());
    REQUIRE(static_cast<bool>(g::Api().GRBoptimize));
    REQUIRE(g::gurobi_library_usable());
    return "";
  });
}

TEST(GurobiLoader, ALibraryWithoutFunctionsLoadsButCannotBeCalled) {
  InNewProcess([]() -> std::string {
    REQUIRE(g::LoadGurobiDynamicLibrary({Standin("empty")}).is_ok());
    try {
      g::gurobi_library_usable();
      return "the probe did not throw";
    } catch (const std::bad_function_call &) {
    }
    // Freeing a model never throws, even without the library's function.
    int dummy = 0;
    g::ModelDeleter{}(reinterpret_cast<GRBmodel *>(&dummy));
    return "";
  });
}

TEST(GurobiLoader, TheProbeLeavesNoEnvironmentBehind) {
  InNewProcess([]() -> std::string {
    const std::string noenv = Standin("noenv");
    REQUIRE(g::LoadGurobiDynamicLibrary({noenv}).is_ok());
    StandinLog log(noenv);
    REQUIRE(!g::gurobi_library_usable());
    REQUIRE(log.Text() == "GRBloadenv NULL\nGRBfreeenv\n");
    return "";
  });
}

// Checked after the process's own exit steps: the library is still mapped.
void CheckStillMapped() {
  if (dlopen(Standin("full").c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr) _exit(3);
}

TEST(GurobiLoader, TheLibraryStaysMappedUntilTheProcessEnds) {
  // A worker left inside the library after Ctrl-C may still run while the
  // process exits.
  InNewProcess([]() -> std::string {
    std::atexit(CheckStillMapped);
    REQUIRE(g::LoadGurobiDynamicLibrary({Standin("full")}).is_ok());
    return "";
  });
}

// ---------------------------------------------------------------------------
// Strict bounds of integer constraints: the value is an integer, so p < r is
// p <= r - 1 and p > r is p >= r + 1.

struct StrictCase {
  tessel::Condition<int>::Kind kind;
  int bound;
  double objective_sign;  // the objective pushes the sum against the bound
  std::string sense, rhs;
  double energy;
};

// The sense and right-hand side of the one linear row of the last
// GRBaddconstrs ("GRBaddconstrs 1 2 | 0:1 1:1 < 1 NULL").
std::vector<std::string> OnlyRow(const std::string &log) {
  const std::size_t at = log.rfind("GRBaddconstrs 1 ");
  if (at == std::string::npos) return {};
  std::istringstream line(log.substr(at, log.find('\n', at) - at));
  const std::vector<std::string> w{std::istream_iterator<std::string>(line), {}};
  return {w[w.size() - 3], w[w.size() - 2]};
}

template <class C>
Poly<Binary, C> Sum01(C c) {
  return Poly<Binary, C>(Binary({0}), c) + Poly<Binary, C>(Binary({1}), c);
}

class GurobiStrictIntegerBounds : public ::testing::TestWithParam<StrictCase> {};

TEST_P(GurobiStrictIntegerBounds, MoveByOne) {
  const StrictCase &k = GetParam();
  if (g::GurobiPath().empty()) g::GurobiPath() = Standin("full");
  StandinLog log(Standin("full"));
  const Poly<Binary, int> sum = Sum01(1);
  const tessel::Condition<int> condition(k.kind, k.bound);
  std::vector<tessel::ConstraintTerm<Binary, int, int>> terms;
  terms.emplace_back(tessel::constraint::Penalty(sum, condition, ""), 1);
  // A real objective with integer constraints, as the solver passes a single
  // integer constraint.
  std::vector<tessel::ConstraintTerm<Binary, int, double>> mixed;
  mixed.emplace_back(tessel::constraint::Penalty(sum, condition, ""), 1.0);
  const tessel::client::GurobiClient client;
  for (int form = 0; form < 2; ++form) {
    log.Reset();
    const auto result = form == 0 ? client.SolveImpl(Sum01(k.objective_sign), mixed)
                                  : client.SolveImpl(Sum01(static_cast<int>(k.objective_sign)), terms);
    ASSERT_EQ(result.solutions.size(), 1u);
    EXPECT_EQ(result.solutions[0].energy, k.energy);
    const std::string text = log.Text();
    EXPECT_EQ(OnlyRow(text), (std::vector<std::string>{k.sense, k.rhs})) << text;
    EXPECT_EQ(text.find("FeasibilityTol"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GurobiStrictIntegerBounds,
                         ::testing::Values(StrictCase{tessel::Condition<int>::LT, 2, -1.0, "<", "1", -1.0},
                                           StrictCase{tessel::Condition<int>::GT, 0, 1.0, ">", "1", 1.0}));

}  // namespace
