// The Gurobi Optimizer's C library, found and opened at run time.
//
// The module never links against the library: the loader tries the caller's
// paths, then the default install locations, opens the first that loads with
// dlopen(RTLD_NOW) and looks up every function of the library's C interface
// by name. The functions the client calls are kept in typed, process-wide
// slots (`gurobi::Api()`); a slot whose name the library lacks stays empty and
// calling it throws std::bad_function_call. The other names of the interface
// are only looked up.
//
// A successful load is final for the process: later calls return the first
// status whatever paths they bring. A failed one is tried afresh next time.
// The loader prints nothing; every outcome is handed back as a value.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The library's opaque environment and model types.
struct GRBenv;
struct GRBmodel;

namespace tessel::client::gurobi {

// One of two alternatives, chosen by the builder (the two types may be the
// same).
template <class Ok, class Error>
class Outcome {
 public:
  static Outcome MakeOk(Ok v) { return Outcome(std::in_place_index<0>, std::move(v)); }
  static Outcome MakeError(Error e) { return Outcome(std::in_place_index<1>, std::move(e)); }

  bool is_ok() const { return value_.index() == 0; }
  bool is_error() const { return value_.index() == 1; }

  const Ok &Unwrap() const {
    if (is_error()) throw std::runtime_error("try to unwrap error type as ok type");
    return std::get<0>(value_);
  }
  const Error &UnwrapError() const {
    if (is_ok()) throw std::runtime_error("try to unwrap ok type as error type");
    return std::get<1>(value_);
  }

 private:
  template <std::size_t I, class V>
  Outcome(std::in_place_index_t<I> i, V &&v) : value_(i, std::forward<V>(v)) {}
  std::variant<Ok, Error> value_;
};

using LoadStatus = Outcome<std::string, std::string>;

// A callable bound to one library function, empty until a load finds it.
template <class Sig>
class Slot;
template <class R, class... A>
class Slot<R(A...)> {
 public:
  R operator()(A... a) const { return fn_(a...); }
  explicit operator bool() const { return static_cast<bool>(fn_); }
  void Bind(void *address) {
    fn_ = address ? std::function<R(A...)>(reinterpret_cast<R (*)(A...)>(address)) : nullptr;
  }

 private:
  std::function<R(A...)> fn_;
};

// The functions the client calls, typed by their C signatures.
struct Functions {
  Slot<int(GRBenv **, const char *)> GRBloadenv;
  Slot<void(GRBenv *)> GRBfreeenv;
  Slot<GRBenv *(GRBmodel *)> GRBgetenv;
  Slot<const char *(GRBenv *)> GRBgeterrormsg;
  Slot<void(int *, int *, int *)> GRBversion;
  Slot<int(GRBenv *, GRBmodel **, const char *, int, double *, double *, double *, char *, char **)> GRBnewmodel;
  Slot<int(GRBmodel *)> GRBfreemodel;
  Slot<int(GRBmodel *, int, int, int *, int *, double *, double *, double *, double *, char *, char **)> GRBaddvars;
  Slot<int(GRBmodel *, int, int *, int *, double *)> GRBaddqpterms;
  Slot<int(GRBmodel *, int, int *, double *, int, int *, int *, double *, char, double, const char *)> GRBaddqconstr;
  Slot<int(GRBmodel *, int, int, int *, int *, double *, char *, double *, char **)> GRBaddconstrs;
  Slot<int(GRBmodel *, const char *, double)> GRBsetdblattr;
  Slot<int(GRBmodel *, const char *, int, double)> GRBsetdblattrelement;
  Slot<int(GRBenv *, const char *, int)> GRBsetintparam;
  Slot<int(GRBenv *, const char *, double)> GRBsetdblparam;
  Slot<int(GRBenv *, const char *, const char *)> GRBsetstrparam;
  // The current value, least, largest and default of a real parameter.
  Slot<int(GRBenv *, const char *, double *, double *, double *, double *)> GRBgetdblparaminfo;
  Slot<int(GRBmodel *, const char *)> GRBread;
  Slot<int(GRBmodel *, const char *)> GRBwrite;
  Slot<int(GRBmodel *)> GRBoptimize;
  Slot<int(GRBmodel *)> GRBtunemodel;
  Slot<int(GRBmodel *, int)> GRBgettuneresult;
  Slot<void(GRBmodel *)> GRBterminate;
  Slot<int(GRBmodel *, const char *, int *)> GRBgetintattr;
  Slot<int(GRBmodel *, const char *, double *)> GRBgetdblattr;
  Slot<int(GRBmodel *, const char *, int, int, double *)> GRBgetdblattrarray;
};

// The process-wide slots. Written only by the one successful load, under
// the loader's mutex; read without a lock afterwards by whoever got an ok
// status (the mutex orders the writes before those reads).
const Functions &Api();

// Owns at most one handle of the dynamic loader; closes it when destroyed.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  SharedLibrary(const SharedLibrary &) = delete;
  SharedLibrary &operator=(const SharedLibrary &) = delete;
  ~SharedLibrary();

  // Records `path` and opens it with dlopen(path, RTLD_NOW); true when it
  // opened. Called only while nothing is open.
  bool try_open_shared_library(const std::string &path);
  void *Symbol(const char *name) const;

  void *handle = nullptr;
  std::string path;
};

// The default candidates, in trial order: under $GUROBI_HOME (read anew on
// every call; an empty value counts as set) `lib` and `lib64` for each
// version, then the default install directories; 40 entries, 60 with
// GUROBI_HOME. Repeats stay.
std::vector<std::string> gurobi_candidate_library_paths();

// Loads the library (once per process): `paths` first, then the default
// candidates. Never throws for a library that cannot be found.
LoadStatus LoadGurobiDynamicLibrary(const std::vector<std::string> &paths);

// Fills every slot from the library that has just opened.
void bind_gurobi_functions(const SharedLibrary &library);

// A new environment that the caller owns, or an error; no environment is
// left behind on failure.
Outcome<GRBenv *, std::string> open_gurobi_environment();

// Whether the library is loaded and can create (and free) an environment.
bool gurobi_library_usable();

}  // namespace tessel::client::gurobi
