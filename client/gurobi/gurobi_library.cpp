/*
 * Turns a list of candidate file names into a filled table of function pointers and, from that, a
 * ready Gurobi environment. A load walks the candidates under one mutex until dlopen accepts one,
 * then passes each name of the binding list through dlsym into the slot of the same name. The
 * table, the open library and the last load status are function-local statics, so they are shared
 * by the whole process. Api() must be called through only after a load has returned ok;
 * open_gurobi_environment() follows that order itself.
 */
#include "client/gurobi/gurobi_library.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace tessel::client::gurobi {

namespace {

// The library versions looked for, newest first; the file name carries the
// first two digits.
constexpr const char *kVersions[] = {"951", "950", "912", "911", "910", "903", "902", "811", "801", "752"};

// Every function name of the library's C interface, in binding order.
constexpr const char *kBindingList[] = {
    "GRBisqp", "GRBgetattrinfo", "GRBisattravailable", "GRBgetintattr", "GRBsetintattr", "GRBgetintattrelement",
    "GRBsetintattrelement", "GRBgetintattrarray", "GRBsetintattrarray", "GRBgetintattrlist", "GRBsetintattrlist",
    "GRBgetcharattrelement", "GRBsetcharattrelement", "GRBgetcharattrarray", "GRBsetcharattrarray",
    "GRBgetcharattrlist", "GRBsetcharattrlist", "GRBgetdblattr", "GRBsetdblattr", "GRBgetdblattrelement",
    "GRBsetdblattrelement", "GRBgetdblattrarray", "GRBsetdblattrarray", "GRBgetdblattrlist", "GRBsetdblattrlist",
    "GRBgetstrattr", "GRBsetstrattr", "GRBgetstrattrelement", "GRBsetstrattrelement", "GRBgetstrattrarray",
    "GRBsetstrattrarray", "GRBgetstrattrlist", "GRBsetstrattrlist", "GRBsetcallbackfunc", "GRBgetcallbackfunc",
    "GRBsetlogcallbackfunc", "GRBsetlogcallbackfuncenv", "GRBcbget", "GRBcbsetparam", "GRBcbsolution", "GRBcbcut",
    "GRBcblazy", "GRBgetcoeff", "GRBgetconstrs", "GRBXgetconstrs", "GRBgetvars", "GRBXgetvars", "GRBgetsos",
    "GRBgetgenconstrMax", "GRBgetgenconstrMin", "GRBgetgenconstrAbs", "GRBgetgenconstrAnd", "GRBgetgenconstrOr",
    "GRBgetgenconstrIndicator", "GRBgetq", "GRBgetqconstr", "GRBgetvarbyname", "GRBgetconstrbyname", "GRBgetpwlobj",
    "GRBoptimize", "GRBoptimizeasync", "GRBcopymodel", "GRBfixedmodel", "GRBfeasrelax", "GRBgetcbwhatinfo",
    "GRBrelaxmodel", "GRBconverttofixed", "GRBpresolvemodel", "GRBiismodel", "GRBfeasibility", "GRBlinearizemodel",
    "GRBloadenvsyscb", "GRBreadmodel", "GRBread", "GRBwrite", "GRBismodelfile", "GRBfiletype", "GRBisrecordfile",
    "GRBnewmodel", "GRBloadmodel", "GRBXloadmodel", "GRBaddvar", "GRBaddvars", "GRBXaddvars", "GRBaddconstr",
    "GRBaddconstrs", "GRBXaddconstrs", "GRBaddrangeconstr", "GRBaddrangeconstrs", "GRBXaddrangeconstrs", "GRBaddsos",
    "GRBaddgenconstrMax", "GRBaddgenconstrMin", "GRBaddgenconstrAbs", "GRBaddgenconstrAnd", "GRBaddgenconstrOr",
    "GRBaddgenconstrIndicator", "GRBaddqconstr", "GRBaddcone", "GRBaddqpterms", "GRBdelvars", "GRBdelconstrs",
    "GRBdelsos", "GRBdelgenconstrs", "GRBdelqconstrs", "GRBdelq", "GRBchgcoeffs", "GRBXchgcoeffs", "GRBsetpwlobj",
    "GRBupdatemodel", "GRBresetmodel", "GRBfreemodel", "GRBcomputeIIS", "GRBFSolve", "GRBBinvColj", "GRBBinvj",
    "GRBBSolve", "GRBBinvi", "GRBBinvRowi", "GRBgetBasisHead", "GRBstrongbranch", "GRBcheckmodel", "GRBsetsignal",
    "GRBterminate", "GRBreplay", "GRBsetobjective", "GRBsetobjectiven", "GRBmsg", "GRBgetlogfile", "GRBsetlogfile",
    "GRBgetintparam", "GRBgetdblparam", "GRBgetstrparam", "GRBgetintparaminfo", "GRBgetdblparaminfo",
    "GRBgetstrparaminfo", "GRBsetparam", "GRBsetintparam", "GRBsetdblparam", "GRBsetstrparam", "GRBgetparamtype",
    "GRBresetparams", "GRBcopyparams", "GRBwriteparams", "GRBreadparams", "GRBgetnumparams", "GRBgetparamname",
    "GRBgetnumattributes", "GRBgetattrname", "GRBloadenv", "GRBloadenvadv", "GRBloadclientenv",
    "GRBloadclientenvadv", "GRBloadcloudenv", "GRBloadcloudenvadv", "GRBgetenv", "GRBgetconcurrentenv",
    "GRBdiscardconcurrentenvs", "GRBgetmultiobjenv", "GRBdiscardmultiobjenvs", "GRBreleaselicense", "GRBfreeenv",
    "GRBgeterrormsg", "GRBgetmerrormsg", "GRBversion", "GRBplatform", "GRBtunemodel", "GRBtunemodels",
    "GRBgettuneresult", "GRBgettunelog", "GRBtunemodeladv", "GRBsync",
};
// Adding or removing a name stops the build until this count is changed with it.
static_assert(std::size(kBindingList) == 172);

// The writable view of the table stays in this file; other code gets the const one from Api(). The
// local static is built on first use, so callers during static initialisation find it constructed.
Functions &MutableApi() {
  static Functions functions;
  return functions;
}

// The slot a name of the binding list fills, or nullptr for a name that is
// only looked up.
void BindByName(Functions &f, const std::string &name, void *address) {
  // Pairs a symbol name with a plain function pointer. Slots have different types, so each needs
  // its own small function to reach its member; the lambdas capture nothing and therefore convert.
  struct Entry {
    const char *name;
    void (*bind)(Functions &, void *);
  };
// The macro makes the string and the member from one token, so a name cannot be tied to the wrong
// slot. A new slot needs three entries: the member in Functions, a line here and its name in
// kBindingList; without either of the last two it stays empty.
#define OSTREL_GRB_SLOT(fn) {#fn, [](Functions &s, void *a) { s.fn.Bind(a); }}
  static const Entry kSlots[] = {
      OSTREL_GRB_SLOT(GRBloadenv),       OSTREL_GRB_SLOT(GRBfreeenv),      OSTREL_GRB_SLOT(GRBgetenv),
      OSTREL_GRB_SLOT(GRBgeterrormsg),   OSTREL_GRB_SLOT(GRBversion),      OSTREL_GRB_SLOT(GRBnewmodel),
      OSTREL_GRB_SLOT(GRBfreemodel),     OSTREL_GRB_SLOT(GRBaddvars),      OSTREL_GRB_SLOT(GRBaddqpterms),
      OSTREL_GRB_SLOT(GRBaddqconstr),    OSTREL_GRB_SLOT(GRBaddconstrs),   OSTREL_GRB_SLOT(GRBsetdblattr),
      OSTREL_GRB_SLOT(GRBsetdblattrelement), OSTREL_GRB_SLOT(GRBsetintparam), OSTREL_GRB_SLOT(GRBsetdblparam),
      OSTREL_GRB_SLOT(GRBsetstrparam),   OSTREL_GRB_SLOT(GRBgetdblparaminfo), OSTREL_GRB_SLOT(GRBread),
      OSTREL_GRB_SLOT(GRBwrite),         OSTREL_GRB_SLOT(GRBoptimize),     OSTREL_GRB_SLOT(GRBtunemodel),
      OSTREL_GRB_SLOT(GRBgettuneresult), OSTREL_GRB_SLOT(GRBterminate),    OSTREL_GRB_SLOT(GRBgetintattr),
      OSTREL_GRB_SLOT(GRBgetdblattr),    OSTREL_GRB_SLOT(GRBgetdblattrarray),
  };
#undef OSTREL_GRB_SLOT
  for (const Entry &e : kSlots) {
    if (name == e.name) {
      e.bind(f, address);
      return;
    }
  }
}

}  // namespace

const Functions &Api() { return MutableApi(); }

// The null check covers an object that never opened anything or whose last attempt failed.
SharedLibrary::~SharedLibrary() {
  if (handle) dlclose(handle);
}

bool SharedLibrary::try_open_shared_library(const std::string &p) {
  // Set before the attempt, so after a failure it holds the path that was refused. The handle is
  // overwritten without being closed, hence the rule that nothing may be open yet.
  path = p;
  handle = dlopen(p.c_str(), RTLD_NOW);
  return handle != nullptr;
}

// The null test matters because glibc takes a null handle as RTLD_DEFAULT and would search the
// symbols already loaded in the process.
void *SharedLibrary::Symbol(const char *name) const { return handle ? dlsym(handle, name) : nullptr; }

std::vector<std::string> gurobi_candidate_library_paths() {
  std::vector<std::string> out;
  // Drops the last digit: "951" and "950" both give "95", so the paths below without the full
  // version appear more than once.
  const auto tag = [](const std::string &v) { return v.substr(0, 2); };
  // An unset variable skips this block, while an empty one yields paths from the root such as
  // "/lib/libgurobi95.so".
  if (const char *home = std::getenv("GUROBI_HOME")) {
    const std::string h = home;
    for (const std::string v : kVersions) {
      out.push_back(h + "/lib/libgurobi" + tag(v) + ".so");
      out.push_back(h + "/lib64/libgurobi" + tag(v) + ".so");
    }
  }
  for (const std::string v : kVersions) {
    // For "912" this gives "/opt/gurobi912/linux64/lib/libgurobi91.so": the directory has all
    // three digits, the file name two.
    out.push_back("/opt/gurobi" + v + "/linux64/lib/libgurobi" + tag(v) + ".so");
    out.push_back("/opt/gurobi" + v + "/linux64/lib64/libgurobi" + tag(v) + ".so");
    out.push_back("/opt/gurobi/linux64/lib/libgurobi" + tag(v) + ".so");
    out.push_back("/opt/gurobi/linux64/lib64/libgurobi" + tag(v) + ".so");
  }
  return out;
}

void bind_gurobi_functions(const SharedLibrary &library) {
  Functions &f = MutableApi();
  // A symbol that is not found arrives as null, and Bind then empties the slot instead of wrapping
  // a null pointer.
  for (const char *name : kBindingList) BindByName(f, name, library.Symbol(name));
}

LoadStatus LoadGurobiDynamicLibrary(const std::vector<std::string> &paths) {
  static std::mutex load_mutex;
  std::lock_guard<std::mutex> lock(load_mutex);
  // Starts as an error so that the first call gets past the is_ok() test below and really
  // searches.
  static LoadStatus status = LoadStatus::MakeError("");
  // The opened library stays mapped until the process ends: a worker left
  // inside the library after Ctrl-C may still be running while the process
  // exits, so it is never closed under it.
  static SharedLibrary &library = *new SharedLibrary;
  if (status.is_ok()) return status;

  std::vector<std::string> trials = paths;
  for (std::string &c : gurobi_candidate_library_paths()) trials.push_back(std::move(c));
  for (const std::string &p : trials) {
    if (library.try_open_shared_library(p)) {
      // Binding comes before the ok status is stored, and both happen under the lock, so a thread
      // that sees ok also sees the filled slots.
      bind_gurobi_functions(library);
      status = LoadStatus::MakeOk("Found the Gurobi library in '" + p + "'.");
      return status;
    }
  }
  std::string text = "Could not find the Gurobi shared library. Looked in: [";
  for (std::size_t i = 0; i < trials.size(); ++i) {
    if (i) text += ", ";
    text += trials[i];
  }
  text += "]. If you know where it is, pass the full path to 'LoadGurobiDynamicLibrary()'.";
  status = LoadStatus::MakeError(std::move(text));
  return status;
}

Outcome<GRBenv *, std::string> open_gurobi_environment() {
  // With no paths of its own this searches only the default places. A caller with a library
  // elsewhere must load it by path first; that success is then returned here.
  const LoadStatus status = LoadGurobiDynamicLibrary({});
  if (status.is_error()) return Outcome<GRBenv *, std::string>::MakeError(status.UnwrapError());
  const Functions &f = Api();
  GRBenv *env = nullptr;
  const int code = f.GRBloadenv(&env, nullptr);
  // Both conditions are needed: a zero code with a null pointer is also reported as an error.
  if (code == 0 && env != nullptr) return Outcome<GRBenv *, std::string>::MakeOk(env);
  // The call can fail and still hand back an environment, which is released here since the caller
  // receives only the message.
  if (env != nullptr) f.GRBfreeenv(env);
  return Outcome<GRBenv *, std::string>::MakeError("Could not create a Gurobi environment (error " +
                                                   std::to_string(code) + ")");
}

// Tests by really creating an environment, so a library that opens but refuses to create one
// counts as unusable. The environment is freed at once and its result is not cached; each call
// tries again.
bool gurobi_library_usable() {
  const Outcome<GRBenv *, std::string> env = open_gurobi_environment();
  if (env.is_error()) return false;
  Api().GRBfreeenv(env.Unwrap());
  return true;
}

}  // namespace tessel::client::gurobi
