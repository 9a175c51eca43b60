/* A stand-in for the Gurobi Optimizer's C library, for the tests.
 *
 * It exports the functions the client calls, with the library's calling
 * conventions, and solves the models it is given by brute force (binary
 * variables only, up to 20 of them): the objective is minimised over every
 * assignment that meets all linear and quadratic constraints within the
 * feasibility tolerance ("FeasibilityTol", 1e-6 unless set), as the library
 * holds them: a row is met where its violation is at most the tolerance, the
 * violation formed in doubles as a solver forms a row's residual, the bound
 * less each term at the assignment in turn (r - a_1 - a_2 - ..., in the
 * order the terms were given): '<' r is violated by the residual's
 * negation, '>' r by the residual, '=' r by its magnitude. (So a left side
 * whose exact value lies a little beyond r + the tolerance, but whose sum
 * in doubles in some order lies within it, meets the row, as it may in the
 * library.) Every call is recorded in a call log, one line per
 * call; the tests read the log and steer the stand-in through the exported
 * functions named standin_* (reached with ctypes on the same path, so they
 * act on the copy the module loaded).
 *
 * Variants built from this source:
 *   STANDIN_NO_OPTIMIZE  GRBoptimize is not exported;
 *   STANDIN_REFUSE_ENV   GRBloadenv fails with a licence message;
 *   STANDIN_EMPTY        nothing is exported at all.
 */
#define _GNU_SOURCE
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#ifdef STANDIN_EMPTY
/* With STANDIN_EMPTY the whole API gets internal linkage, so the library builds from the same code
   but has no symbol to look up. The unused attribute keeps the compiler quiet about static
   functions that nothing calls. */
#define API static __attribute__((unused))
#else
/* Default visibility keeps these functions exported even when the library is built with hidden
   visibility. */
#define API __attribute__((visibility("default")))
#endif

#ifdef STANDIN_NO_OPTIMIZE
/* Only GRBoptimize is declared with this macro, so in this variant a lookup of that one symbol
   fails while the other calls, tuning included, still work. */
#define API_OPTIMIZE static __attribute__((unused))
#else
#define API_OPTIMIZE API
#endif

/* Nonzero return codes of the API; 0 means success. Fail passes them through, and GRBread also
   uses ERR_UNKNOWN_PARAMETER to decide which type of setter to try next. */
enum {
  ERR_OUT_OF_MEMORY = 10001,
  ERR_NULL_ARGUMENT = 10002,
  ERR_INVALID_ARGUMENT = 10003,
  ERR_UNKNOWN_ATTRIBUTE = 10004,
  ERR_DATA_NOT_AVAILABLE = 10005,
  ERR_UNKNOWN_PARAMETER = 10007,
  ERR_VALUE_OUT_OF_RANGE = 10008,
  ERR_NO_LICENSE = 10009,
  ERR_SIZE_LIMIT = 10010,
  ERR_FILE_READ = 10012,
  ERR_FILE_WRITE = 10013,
};

/* Bounds both the solution array x and the search in Solve, which visits 2^n assignments:
   1,048,576 of them at 20 variables. GRBaddvars accepts more; the limit is enforced when solving. */
#define MAX_VARS 20

/* ---- the parameters ------------------------------------------------------ */

typedef struct {
  int log_to_console;
  /* The limits are in seconds, with INFINITY meaning no limit; a negative tune_time_limit also
     means no limit. Of all the parameters, only the two time limits and feasibility_tol influence
     a run here. */
  double time_limit, tune_time_limit, node_file_start, heuristics, feasibility_tol;
  int threads, mip_focus, seed;
  char node_file_dir[512], log_file[512];
} Params;

/* The values are positional, in the order the fields of Params are declared, so a new field must
   be put at the same place in both. WriteParams compares against this set to decide what to print. */
static const Params kDefaults = {1, INFINITY, -1.0, INFINITY, 0.05, 1e-6, 0, 0, 0, ".", ""};
/* Both ends are allowed values: SetDbl accepts exactly 1e-9 and 1e-2, and GRBgetdblparaminfo
   reports the same two numbers. */
static const double kMinFeasibilityTol = 1e-9, kMaxFeasibilityTol = 1e-2;

/* Parameters plus the text of the last failure reported on this environment. A successful call
   does not clear msg, so it is meaningful only right after a nonzero return code. */
struct GRBenv {
  Params p;
  char msg[512];
};

/* One constraint: the sum of lval[k] * x[lind[k]] and of qval[k] * x[qrow[k]] * x[qcol[k]],
   compared with rhs by sense. The row owns its five arrays, which AddRow copies from the caller
   and FreeRow releases. */
typedef struct {
  int lnz, qnz;
  int *lind, *qrow, *qcol;
  double *lval, *qval;
  char sense;
  double rhs;
} Row;

struct GRBmodel {
  /* Held by value, so parameters set later on the environment that created the model do not reach
     it. To change a model's settings, pass the pointer from GRBgetenv to the setters. */
  struct GRBenv env; /* the model's own copy of the environment */
  int nvars;
  double *obj;
  double objcon;
  int qnz;
  int *qrow, *qcol;
  double *qval;
  int nrows;
  Row *rows;
  /* solcount is 0 or 1 and guards objval and x, which hold a result only when it is 1. Until
     solved is set, the Status attribute reads 1 whatever status holds. */
  int solved, solcount, status, tune_results;
  double objval, runtime;
  double x[MAX_VARS];
  /* Atomic because GRBterminate may be called from another thread while Wait is polling it. */
  atomic_int terminate;
};

/* ---- the call log and the test hooks --------------------------------------- */

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
/* The log text, kept NUL-terminated and grown by doubling. Appending and resetting it happen under
   g_lock. */
static char *g_log;
static size_t g_log_len, g_log_cap;
static char g_last_msg[512];
/* The settings of the standin_* hooks. The starting values here must agree with those
   standin_reset restores, or the first test would run under different conditions from the later
   ones. */
static int g_delay_ms, g_forced_status, g_tune_results = 1, g_override_index = -1, g_null_messages;
static int g_envs_before_refusal = -1, g_env_delay_ms;
static double g_forced_runtime = -1.0, g_override_value;
static char g_refused_suffix[64];
static char g_ready_file[512];

static void Log(const char *fmt, ...) {
  char line[8192];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line - 1, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  /* vsnprintf returns the length the full text would have had, which can exceed the buffer. It is
     given 8191 bytes and so stores at most 8190 characters; clamping n to 8190 leaves a place for
     the newline that replaces the terminator. */
  if ((size_t)n > sizeof line - 2) n = (int)sizeof line - 2;
  line[n++] = '\n';
  pthread_mutex_lock(&g_lock);
  /* The extra byte is for the terminator, which is not counted in g_log_len. */
  if (g_log_len + (size_t)n + 1 > g_log_cap) {
    size_t cap = g_log_cap ? g_log_cap : 4096;
    while (g_log_len + (size_t)n + 1 > cap) cap *= 2;
    /* The result goes to a temporary first: if realloc fails, the old buffer is still valid and
       stays in use. */
    char *p = realloc(g_log, cap);
    if (p) {
      g_log = p;
      g_log_cap = cap;
    }
  }
  /* Checked again because the growth above may have failed; the line is then dropped and the
     earlier log is left intact. */
  if (g_log_len + (size_t)n + 1 <= g_log_cap) {
    memcpy(g_log + g_log_len, line, (size_t)n);
    g_log_len += (size_t)n;
    g_log[g_log_len] = '\0';
  }
  pthread_mutex_unlock(&g_lock);
}

/* Appends " v0 v1 ..." of a double array to a text buffer. */
static void AppendDoubles(char *buf, size_t cap, const char *sep, int n, const int *a, const int *b, const double *v) {
  /* Starts at the end of the text already there, so several calls can build up one line in the
     same buffer. */
  size_t len = strlen(buf);
  /* snprintf returns the untruncated length, so len can pass cap once the buffer is full. The test
     on len then ends the loop before cap - len could wrap around to a huge size. */
  for (int k = 0; k < n && len < cap; ++k) {
    /* Without a second index array the terms are linear and print as "3:1.5"; with one they are
       quadratic and print as "0,1:2". */
    if (b)
      len += (size_t)snprintf(buf + len, cap - len, "%s%d,%d:%.17g", sep, a[k], b[k], v[k]);
    else
      len += (size_t)snprintf(buf + len, cap - len, "%s%d:%.17g", sep, a[k], v[k]);
  }
}

/* Puts every hook back to its neutral setting, to be called between tests. The log buffer is
   emptied but not freed, and g_override_value may keep its old number because index -1 already
   switches the override off. Existing environments and models are not touched. */
API void standin_reset(void) {
  pthread_mutex_lock(&g_lock);
  g_log_len = 0;
  if (g_log) g_log[0] = '\0';
  g_delay_ms = 0;
  g_forced_status = 0;
  g_forced_runtime = -1.0;
  g_tune_results = 1;
  g_override_index = -1;
  g_refused_suffix[0] = '\0';
  g_null_messages = 0;
  g_ready_file[0] = '\0';
  g_envs_before_refusal = -1;
  g_env_delay_ms = 0;
  pthread_mutex_unlock(&g_lock);
}

/* Gives the live buffer, not a copy. A later API call may append to it or move it while growing
   it, so the caller should copy the text before calling anything else. */
API const char *standin_log(void) { return g_log ? g_log : ""; }
/* Optimisation and tuning take this long (until GRBterminate or TimeLimit). */
API void standin_set_delay_ms(int ms) { g_delay_ms = ms; }
/* The "Status" every run reports (0: the run's own). */
API void standin_set_status(int status) { g_forced_status = status; }
/* The "Runtime" every run reports (negative: the measured one). */
API void standin_set_runtime(double seconds) { g_forced_runtime = seconds; }
/* Replaces one value of every solution found. */
API void standin_override_x(int index, double value) {
  /* The index counts from 0, and a negative one turns the override off. Solve applies it after
     computing the objective, so ObjVal remains that of the solution really found. */
  g_override_index = index;
  g_override_value = value;
}
/* GRBwrite refuses paths that end with this text ("" refuses none). */
API void standin_refuse_write(const char *suffix) {
  snprintf(g_refused_suffix, sizeof g_refused_suffix, "%s", suffix ? suffix : "");
}
/* GRBloadenv creates this many more environments, then refuses (-1: never). */
API void standin_refuse_env_after(int count) { g_envs_before_refusal = count; }
/* GRBloadenv takes this long, as with a licence server that does not answer. */
API void standin_set_env_delay_ms(int ms) { g_env_delay_ms = ms; }
/* A delayed run or environment creates this file when it starts waiting. */
API void standin_set_ready_file(const char *path) { snprintf(g_ready_file, sizeof g_ready_file, "%s", path); }
/* GRBgeterrormsg gives NULL instead of its text. */
API void standin_null_messages(int on) { g_null_messages = on; }
/* The number of parameter sets a tuning finds. */
API void standin_set_tune_results(int count) { g_tune_results = count; }

/* Formats the message once, stores it both in the environment, if there is one, and in g_last_msg,
   and hands the code back so that callers can write "return Fail(...)". The global copy is what
   GRBgeterrormsg gives for a NULL environment, as after a failed allocation. */
static int Fail(struct GRBenv *env, int code, const char *fmt, ...) {
  char msg[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  if (env) snprintf(env->msg, sizeof env->msg, "%s", msg);
  snprintf(g_last_msg, sizeof g_last_msg, "%s", msg);
  return code;
}

/* ---- environments ------------------------------------------------------------ */

API int GRBloadenv(struct GRBenv **envP, const char *logfilename) {
  /* Logged before any check, as in the other calls, so that the log also shows calls that then
     fail. */
  Log("GRBloadenv %s", logfilename ? logfilename : "NULL");
  if (!envP) return Fail(NULL, ERR_NULL_ARGUMENT, "No environment pointer");
  if (g_env_delay_ms > 0) {
    /* The file appears before the wait begins, so a test that sees it knows the call is under way. */
    if (g_ready_file[0]) {
      FILE *f = fopen(g_ready_file, "w");
      if (f) fclose(f);
    }
    /* Sleeps in steps of a millisecond. Unlike the wait of a run, this one cannot be cut short, as
       there is no model yet that could be terminated. */
    for (int k = 0; k < g_env_delay_ms; ++k) usleep(1000);
  }
  /* The new environment is stored in *envP even when the call goes on to refuse the licence, so
     the caller can read the message from it and still has to free it. */
  struct GRBenv *env = calloc(1, sizeof *env);
  *envP = env;
  if (!env) return Fail(NULL, ERR_OUT_OF_MEMORY, "Out of memory");
  env->p = kDefaults;
#ifdef STANDIN_REFUSE_ENV
  return Fail(env, ERR_NO_LICENSE, "No Gurobi license found (user standin, host standin)");
#else
  /* Counts down to the refusal: after standin_refuse_env_after(2) two calls succeed (2 to 1, 1 to
     0), and the third and later ones fail until the hook is set again. The value -1 passes both
     tests unchanged, so nothing is refused. */
  if (g_envs_before_refusal == 0) return Fail(env, ERR_NO_LICENSE, "License limit reached");
  if (g_envs_before_refusal > 0) --g_envs_before_refusal;
  return 0;
#endif
}

/* Models hold their own copy of the environment, so they stay usable after this. A pointer
   obtained from GRBgetenv must not be passed here, since it points inside a model. */
API void GRBfreeenv(struct GRBenv *env) {
  Log("GRBfreeenv");
  free(env);
}

/* The pointer is valid as long as the model is, and leads to the settings its runs really use. */
API struct GRBenv *GRBgetenv(struct GRBmodel *model) { return model ? &model->env : NULL; }

API const char *GRBgeterrormsg(struct GRBenv *env) {
  if (g_null_messages) return NULL;
  return env ? env->msg : g_last_msg;
}

API void GRBversion(int *major, int *minor, int *technical) {
  Log("GRBversion");
  *major = 9;
  *minor = 5;
  *technical = 1;
}

/* ---- parameters ------------------------------------------------------------- */

static int SetInt(struct GRBenv *env, const char *name, int v) {
  Params *p = &env->p;
  /* Parameter names are compared without regard to case, unlike attribute names. A value out of
     range is rejected before the assignment, so the old setting remains. */
  if (!strcasecmp(name, "LogToConsole")) {
    if (v < 0 || v > 1) return Fail(env, ERR_VALUE_OUT_OF_RANGE, "Unable to set parameter %s to value %d", name, v);
    p->log_to_console = v;
  } else if (!strcasecmp(name, "Threads")) {
    if (v < 0) return Fail(env, ERR_VALUE_OUT_OF_RANGE, "Unable to set parameter %s to value %d", name, v);
    p->threads = v;
  } else if (!strcasecmp(name, "MIPFocus")) {
    if (v < 0 || v > 3) return Fail(env, ERR_VALUE_OUT_OF_RANGE, "Unable to set parameter %s to value %d", name, v);
    p->mip_focus = v;
  } else if (!strcasecmp(name, "Seed")) {
    if (v < 0 || v > 2000000000)
      return Fail(env, ERR_VALUE_OUT_OF_RANGE, "Unable to set parameter %s to value %d", name, v);
    p->seed = v;
  } else {
    /* GRBread relies on this particular code: it means "not an integer parameter", after which the
       real and string setters are tried. */
    return Fail(env, ERR_UNKNOWN_PARAMETER, "Unknown parameter: %s", name);
  }
  return 0;
}

static int SetDbl(struct GRBenv *env, const char *name, double v) {
  Params *p = &env->p;
  if (!strcasecmp(name, "TimeLimit") || !strcasecmp(name, "NodefileStart")) {
    /* Written as a negated comparison so that NaN is refused as well; INFINITY passes and means no
       limit. */
    if (!(v >= 0)) return Fail(env, ERR_VALUE_OUT_OF_RANGE, "Unable to set parameter %s to value %g", name, v);
    if (!strcasecmp(name, "TimeLimit"))
      p->time_limit = v;
    else
      p->node_file_start = v;
  } else if (!strcasecmp(name, "TuneTimeLimit")) {
    /* The lower bound is -1 rather than 0 because a negative value stands for no tuning limit,
       which is how GRBtunemodel reads it. */
    if (!(v >= -1)) return Fail(env, ERR_VALUE_OUT_OF_RANGE, "Unable to set parameter %s to value %g", name, v);
    p->tune_time_limit = v;
  } else if (!strcasecmp(name, "Heuristics")) {
    if (!(v >= 0 && v <= 1)) return Fail(env, ERR_VALUE_OUT_OF_RANGE, "Unable to set parameter %s to value %g", name, v);
    p->heuristics = v;
  } else if (!strcasecmp(name, "FeasibilityTol")) {
    if (!(v >= kMinFeasibilityTol && v <= kMaxFeasibilityTol))
      return Fail(env, ERR_VALUE_OUT_OF_RANGE, "Unable to set parameter %s to value %g", name, v);
    p->feasibility_tol = v;
  } else {
    return Fail(env, ERR_UNKNOWN_PARAMETER, "Unknown parameter: %s", name);
  }
  return 0;
}

static int SetStr(struct GRBenv *env, const char *name, const char *v) {
  Params *p = &env->p;
  /* Text longer than 511 characters is cut to fit the field. */
  if (!strcasecmp(name, "NodefileDir"))
    snprintf(p->node_file_dir, sizeof p->node_file_dir, "%s", v);
  else if (!strcasecmp(name, "LogFile"))
    snprintf(p->log_file, sizeof p->log_file, "%s", v);
  else
    return Fail(env, ERR_UNKNOWN_PARAMETER, "Unknown parameter: %s", name);
  return 0;
}

API int GRBsetintparam(struct GRBenv *env, const char *name, int value) {
  Log("GRBsetintparam %s %d", name, value);
  return SetInt(env, name, value);
}

API int GRBsetdblparam(struct GRBenv *env, const char *name, double value) {
  Log("GRBsetdblparam %s %.17g", name, value);
  return SetDbl(env, name, value);
}

API int GRBsetstrparam(struct GRBenv *env, const char *name, const char *value) {
  Log("GRBsetstrparam %s %s", name, value);
  return SetStr(env, name, value);
}

/* A real parameter's current value, least and largest values and default. */
API int GRBgetdblparaminfo(struct GRBenv *env, const char *name, double *valueP, double *minP, double *maxP,
                           double *defP) {
  Log("GRBgetdblparaminfo %s", name);
  /* FeasibilityTol is the one parameter this query knows; other names fail even if SetDbl accepts
     them. */
  if (strcasecmp(name, "FeasibilityTol")) return Fail(env, ERR_UNKNOWN_PARAMETER, "Unknown parameter: %s", name);
  /* Any of the output pointers may be NULL. The current value comes from the environment, while
     the default comes from kDefaults and so does not follow earlier settings. */
  if (valueP) *valueP = env->p.feasibility_tol;
  if (minP) *minP = kMinFeasibilityTol;
  if (maxP) *maxP = kMaxFeasibilityTol;
  if (defP) *defP = kDefaults.feasibility_tol;
  return 0;
}

/* A parameter file: one "Name value" per line, '#' starts a comment. */
API int GRBread(struct GRBmodel *model, const char *filename) {
  Log("GRBread %s", filename);
  FILE *f = fopen(filename, "r");
  if (!f) return Fail(&model->env, ERR_FILE_READ, "Unable to read file '%s'", filename);
  /* The widths in the sscanf format below are one less than the sizes of name and value, leaving
     room for the terminator; change them together. */
  char line[1024], name[256], value[768];
  int code = 0;
  /* Reading ends at the first line that fails, and its code is returned. Settings from the lines
     before it stay in force. */
  while (!code && fgets(line, sizeof line, f)) {
    if (line[0] == '#' || sscanf(line, "%255s %767s", name, value) != 2) continue;
    char *end;
    const long iv = strtol(value, &end, 10);
    /* The value's type is found by trial: integer, then real, then string. "Threads 4" is settled
       here; "TimeLimit 10" parses as an integer but SetInt does not know the name, so it moves on
       to SetDbl; "Heuristics 0.5" stops strtol at the point and goes straight there. Any other
       code, success or out of range, ends the trial. */
    if (*end == '\0' && (code = SetInt(&model->env, name, (int)iv)) != ERR_UNKNOWN_PARAMETER) continue;
    const double dv = strtod(value, &end);
    if (*end == '\0' && (code = SetDbl(&model->env, name, dv)) != ERR_UNKNOWN_PARAMETER) continue;
    code = SetStr(&model->env, name, value);
  }
  fclose(f);
  return code;
}

/* ---- models ----------------------------------------------------------------- */

API int GRBnewmodel(struct GRBenv *env, struct GRBmodel **modelP, const char *name, int numvars, double *obj,
                    double *lb, double *ub, char *vtype, char **varnames) {
  Log("GRBnewmodel %s %d %s", name ? name : "NULL", numvars,
      (obj || lb || ub || vtype || varnames) ? "arrays" : "NULL");
  if (!env) return Fail(NULL, ERR_NULL_ARGUMENT, "No environment");
  /* Variables have to be added afterwards with GRBaddvars. */
  if (numvars != 0) return Fail(env, ERR_INVALID_ARGUMENT, "The stand-in creates empty models only");
  struct GRBmodel *m = calloc(1, sizeof *m);
  if (!m) return Fail(env, ERR_OUT_OF_MEMORY, "Out of memory");
  /* Copies the parameters as they are now. The message is then cleared so that an earlier failure
     of the environment does not show up as the model's. */
  m->env = *env;
  m->env.msg[0] = '\0';
  *modelP = m;
  return 0;
}

/* Frees the arrays but not the Row itself, which is an element of the model's rows array. */
static void FreeRow(Row *r) {
  free(r->lind);
  free(r->lval);
  free(r->qrow);
  free(r->qcol);
  free(r->qval);
}

API int GRBfreemodel(struct GRBmodel *model) {
  Log("GRBfreemodel");
  /* A NULL model is accepted, though the call is still logged. */
  if (!model) return 0;
  free(model->obj);
  free(model->qrow);
  free(model->qcol);
  free(model->qval);
  for (int i = 0; i < model->nrows; ++i) FreeRow(&model->rows[i]);
  free(model->rows);
  free(model);
  return 0;
}

API int GRBaddvars(struct GRBmodel *model, int numvars, int numnz, int *vbeg, int *vind, double *vval, double *obj,
                   double *lb, double *ub, char *vtype, char **varnames) {
  char types[64] = "NULL";
  if (vtype) {
    int k = 0;
    /* vtype is an array of numvars characters without a terminator, so it is copied by count. At
       most 60 characters are echoed, which fits types with its terminator. */
    for (; k < numvars && k < 60; ++k) types[k] = vtype[k];
    types[k] = '\0';
  }
  Log("GRBaddvars %d %d %s %s", numvars, numnz, (vbeg || vind || vval || obj || lb || ub || varnames) ? "arrays" : "NULL",
      types);
  if (numvars < 0) return Fail(&model->env, ERR_INVALID_ARGUMENT, "Negative variable count");
  for (int k = 0; vtype && k < numvars; ++k)
    if (vtype[k] != 'B') return Fail(&model->env, ERR_INVALID_ARGUMENT, "The stand-in takes binary variables only");
  /* Tested before anything is allocated, so a refused call leaves the model as it was. */
  if (model->nvars + numvars > 1000000) return Fail(&model->env, ERR_SIZE_LIMIT, "Model too large");
  /* The spare element keeps the requested size above zero even for a model without variables, so a
     NULL result can only mean that memory ran out. */
  double *o = realloc(model->obj, sizeof(double) * (size_t)(model->nvars + numvars + 1));
  if (!o) return Fail(&model->env, ERR_OUT_OF_MEMORY, "Out of memory");
  /* New variables start with a zero objective coefficient; GRBsetdblattrelement sets the real one. */
  for (int k = 0; k < numvars; ++k) o[model->nvars + k] = 0.0;
  model->obj = o;
  model->nvars += numvars;
  return 0;
}

API int GRBsetdblattrelement(struct GRBmodel *model, const char *name, int element, double value) {
  Log("GRBsetdblattrelement %s %d %.17g", name, element, value);
  if (strcmp(name, "Obj")) return Fail(&model->env, ERR_UNKNOWN_ATTRIBUTE, "Unknown attribute '%s'", name);
  if (element < 0 || element >= model->nvars)
    return Fail(&model->env, ERR_INVALID_ARGUMENT, "Index %d out of range", element);
  /* Replaces the coefficient, whereas GRBaddqpterms adds to what is there. */
  model->obj[element] = value;
  return 0;
}

API int GRBsetdblattr(struct GRBmodel *model, const char *name, double value) {
  Log("GRBsetdblattr %s %.17g", name, value);
  if (strcmp(name, "ObjCon")) return Fail(&model->env, ERR_UNKNOWN_ATTRIBUTE, "Unknown attribute '%s'", name);
  model->objcon = value;
  return 0;
}

/* Returns 0 if all n indices name existing variables. With n equal to 0 the array is not read and
   may be NULL, as it is for the quadratic part of a linear row. */
static int CheckIndices(struct GRBmodel *m, int n, const int *a) {
  for (int k = 0; k < n; ++k)
    if (a[k] < 0 || a[k] >= m->nvars) return Fail(&m->env, ERR_INVALID_ARGUMENT, "Index %d out of range", a[k]);
  return 0;
}

static int *CopyInts(int n, const int *a) {
  /* One element more than needed, so that an empty list still gets a real block and NULL means
     only a failed allocation. */
  int *r = malloc(sizeof(int) * (size_t)(n + 1));
  /* The copy is skipped for n equal to 0 because the source may then be NULL. */
  if (r && n) memcpy(r, a, sizeof(int) * (size_t)n);
  return r;
}

static double *CopyDoubles(int n, const double *a) {
  double *r = malloc(sizeof(double) * (size_t)(n + 1));
  if (r && n) memcpy(r, a, sizeof(double) * (size_t)n);
  return r;
}

API int GRBaddqpterms(struct GRBmodel *model, int numqnz, int *qrow, int *qcol, double *qval) {
  char buf[8192] = "";
  AppendDoubles(buf, sizeof buf, " ", numqnz, qrow, qcol, qval);
  Log("GRBaddqpterms %d%s", numqnz, buf);
  /* Both index lists are checked before the model changes, so a bad term adds none of the batch. */
  int code = CheckIndices(model, numqnz, qrow);
  if (!code) code = CheckIndices(model, numqnz, qcol);
  if (code) return code;
  const int total = model->qnz + numqnz;
  int *r = realloc(model->qrow, sizeof(int) * (size_t)(total + 1));
  /* Each array that was moved is stored at once, since realloc has freed the old block. If a later
     one fails, the model still owns valid arrays, and qnz, raised only at the end, still describes
     their contents. */
  if (r) model->qrow = r;
  int *c = realloc(model->qcol, sizeof(int) * (size_t)(total + 1));
  if (c) model->qcol = c;
  double *v = realloc(model->qval, sizeof(double) * (size_t)(total + 1));
  if (v) model->qval = v;
  if (!r || !c || !v) return Fail(&model->env, ERR_OUT_OF_MEMORY, "Out of memory");
  memcpy(model->qrow + model->qnz, qrow, sizeof(int) * (size_t)numqnz);
  memcpy(model->qcol + model->qnz, qcol, sizeof(int) * (size_t)numqnz);
  memcpy(model->qval + model->qnz, qval, sizeof(double) * (size_t)numqnz);
  /* Terms are appended without merging. The same pair given twice stays as two entries, and
     Objective adds both. */
  model->qnz = total;
  return 0;
}

static int AddRow(struct GRBmodel *m, int lnz, const int *lind, const double *lval, int qnz, const int *qrow,
                  const int *qcol, const double *qval, char sense, double rhs) {
  if (sense != '<' && sense != '>' && sense != '=') return Fail(&m->env, ERR_INVALID_ARGUMENT, "Bad sense %c", sense);
  /* The checks come first so that a rejected row leaves nrows and the rows array unchanged. */
  int code = CheckIndices(m, lnz, lind);
  if (!code) code = CheckIndices(m, qnz, qrow);
  if (!code) code = CheckIndices(m, qnz, qcol);
  if (code) return code;
  Row *rows = realloc(m->rows, sizeof(Row) * (size_t)(m->nrows + 1));
  if (!rows) return Fail(&m->env, ERR_OUT_OF_MEMORY, "Out of memory");
  m->rows = rows;
  Row *r = &m->rows[m->nrows++];
  r->lnz = lnz;
  r->qnz = qnz;
  r->lind = CopyInts(lnz, lind);
  r->lval = CopyDoubles(lnz, lval);
  r->qrow = CopyInts(qnz, qrow);
  r->qcol = CopyInts(qnz, qcol);
  r->qval = CopyDoubles(qnz, qval);
  r->sense = sense;
  r->rhs = rhs;
  return 0;
}

API int GRBaddqconstr(struct GRBmodel *model, int numlnz, int *lind, double *lval, int numqnz, int *qrow, int *qcol,
                      double *qval, char sense, double rhs, const char *name) {
  char buf[8192] = "";
  AppendDoubles(buf, sizeof buf, " ", numlnz, lind, NULL, lval);
  /* The linear and quadratic parts go into one log line, separated by " ;", as in " 0:1 1:1 ;
     0,1:2 < 1 name". The buffer stays terminated, so len is below its size and the subtraction
     cannot wrap. */
  size_t len = strlen(buf);
  snprintf(buf + len, sizeof buf - len, " ;");
  AppendDoubles(buf, sizeof buf, " ", numqnz, qrow, qcol, qval);
  Log("GRBaddqconstr%s %c %.17g %s", buf, sense, rhs, name ? name : "NULL");
  return AddRow(model, numlnz, lind, lval, numqnz, qrow, qcol, qval, sense, rhs);
}

API int GRBaddconstrs(struct GRBmodel *model, int numconstrs, int numnz, int *cbeg, int *cind, double *cval,
                      char *sense, double *rhs, char **names) {
  char buf[8192] = "";
  for (int i = 0; i < numconstrs; ++i) {
    /* Rows are stored back to back: row i runs from cbeg[i] up to the start of the next row, and
       the last one up to numnz. With cbeg {0, 2} and numnz 3, row 0 has entries 0 and 1, and row 1
       has entry 2. */
    const int end = i + 1 < numconstrs ? cbeg[i + 1] : numnz;
    size_t len = strlen(buf);
    snprintf(buf + len, sizeof buf - len, " |");
    AppendDoubles(buf, sizeof buf, " ", end - cbeg[i], cind + cbeg[i], NULL, cval + cbeg[i]);
    len = strlen(buf);
    snprintf(buf + len, sizeof buf - len, " %c %.17g", sense[i], rhs[i]);
  }
  Log("GRBaddconstrs %d %d%s %s", numconstrs, numnz, buf, names ? "names" : "NULL");
  for (int i = 0; i < numconstrs; ++i) {
    const int end = i + 1 < numconstrs ? cbeg[i + 1] : numnz;
    const int code =
        AddRow(model, end - cbeg[i], cind + cbeg[i], cval + cbeg[i], 0, NULL, NULL, NULL, sense[i], rhs[i]);
    /* Rows are added one by one, so those before a rejected row remain in the model. */
    if (code) return code;
  }
  return 0;
}

/* ---- solving ---------------------------------------------------------------- */

static double Now(void) {
  struct timespec t;
  /* The monotonic clock is used because a change of the system time would otherwise distort delays
     and limits. */
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static double Objective(const struct GRBmodel *m, unsigned bits) {
  /* Bit i of bits is the value of variable i: 5 (binary 101) means x0 = x2 = 1 and x1 = 0. A
     linear term counts when its bit is set, a quadratic one when both bits are. */
  double v = m->objcon;
  for (int i = 0; i < m->nvars; ++i)
    if (bits >> i & 1u) v += m->obj[i];
  for (int k = 0; k < m->qnz; ++k)
    if ((bits >> m->qrow[k] & 1u) && (bits >> m->qcol[k] & 1u)) v += m->qval[k];
  return v;
}

static int Feasible(const struct GRBmodel *m, unsigned bits) {
  /* Taken from the model's own environment, so the value in force is the one set there when the
     run starts. */
  const double tol = m->env.p.feasibility_tol;
  for (int i = 0; i < m->nrows; ++i) {
    const Row *r = &m->rows[i];
    double residual = r->rhs;
    for (int k = 0; k < r->lnz; ++k)
      if (bits >> r->lind[k] & 1u) residual -= r->lval[k];
    for (int k = 0; k < r->qnz; ++k)
      if ((bits >> r->qrow[k] & 1u) && (bits >> r->qcol[k] & 1u)) residual -= r->qval[k];
    /* For x0 + x1 <= 1 with both variables 1, the residual is 1 - 1 - 1 = -1; its negation 1
       exceeds the tolerance and the row fails. The comparisons are negated so that a NaN residual
       also counts as a violation. */
    if (r->sense == '<' && !(-residual <= tol)) return 0;
    if (r->sense == '>' && !(residual <= tol)) return 0;
    if (r->sense == '=' && !(fabs(residual) <= tol)) return 0;
  }
  return 1;
}

/* Waits out the configured delay; 0 when it ran to its end, else the status
 * that stopped it (11 interrupted, 9 time limit). */
static int Wait(struct GRBmodel *m, double start, double limit) {
  if (g_delay_ms > 0 && g_ready_file[0]) {
    FILE *f = fopen(g_ready_file, "w");
    if (f) fclose(f);
  }
  /* The delay is measured from the start of the run, so time already spent searching counts
     towards it; with no delay the loop is skipped at once. Termination is tested before the limit
     and wins if both apply. */
  while ((Now() - start) * 1000.0 < g_delay_ms) {
    if (atomic_load(&m->terminate)) return 11;
    if (Now() - start >= limit) return 9;
    usleep(1000);
  }
  return 0;
}

static int Solve(struct GRBmodel *m) {
  const double start = Now();
  /* Clears a request left over from an earlier run. A GRBterminate that arrives before this point
     therefore has no effect on the run. */
  atomic_store(&m->terminate, 0);
  m->solved = 1;
  /* The previous solution is withdrawn before the size check, so a run refused for its size leaves
     none to read. */
  m->solcount = 0;
  if (m->nvars > MAX_VARS)
    return Fail(&m->env, ERR_SIZE_LIMIT, "The stand-in solves at most %d variables", MAX_VARS);
  int found = 0;
  double best = 0.0;
  unsigned best_bits = 0;
  /* Tries each assignment as a bit pattern. A model without variables still gets one pass, with
     bits 0, which yields the constant objective if the rows allow it. */
  for (unsigned bits = 0; bits < (1u << m->nvars); ++bits) {
    if (!Feasible(m, bits)) continue;
    const double v = Objective(m, bits);
    /* The strict comparison keeps the first of equally good assignments, so results are
       repeatable. Minimising -x0 - x1 under x0 + x1 <= 1: bits 0 gives 0, bits 1 gives -1, bits 2
       ties and is passed over, bits 3 is infeasible; the answer is x0 = 1, x1 = 0. */
    if (!found || v < best) {
      found = 1;
      best = v;
      best_bits = bits;
    }
  }
  /* The wait comes after the complete search, so a run that is interrupted or reaches its limit
     still delivers the best solution. */
  const int stopped = Wait(m, start, m->env.p.time_limit);
  /* 2 is the library's code for optimal and 3 for infeasible; a stop code from Wait takes
     precedence over both. */
  m->status = stopped ? stopped : found ? 2 : 3;
  if (found) {
    m->solcount = 1;
    m->objval = best;
    for (int i = 0; i < m->nvars; ++i) m->x[i] = (double)(best_bits >> i & 1u);
    if (g_override_index >= 0 && g_override_index < m->nvars) m->x[g_override_index] = g_override_value;
  }
  /* Only the reported status is replaced: solcount, objval and x keep what the search found, so a
     test can combine any status with a solution. */
  if (g_forced_status) m->status = g_forced_status;
  m->runtime = g_forced_runtime >= 0 ? g_forced_runtime : Now() - start;
  /* Infeasible and stopped runs also return 0; the caller learns the outcome from Status and
     SolCount. */
  return 0;
}

API_OPTIMIZE int GRBoptimize(struct GRBmodel *model) {
  Log("GRBoptimize");
  return Solve(model);
}

API int GRBtunemodel(struct GRBmodel *model) {
  Log("GRBtunemodel");
  const double start = Now();
  atomic_store(&model->terminate, 0);
  /* Turns any negative setting, such as the default -1, into a limit that is never reached. */
  const double limit = model->env.p.tune_time_limit >= 0 ? model->env.p.tune_time_limit : INFINITY;
  const int stopped = Wait(model, start, limit);
  /* An interrupted tuning has no results, while one that reaches its time limit still reports the
     configured number. */
  model->tune_results = stopped == 11 ? 0 : g_tune_results;
  return 0;
}

API int GRBgettuneresult(struct GRBmodel *model, int i) {
  Log("GRBgettuneresult %d", i);
  /* The index only has to lie in the range the last tuning reported; each valid one loads the same
     setting into the model's environment, where a following GRBwrite to a .prm file picks it up. */
  if (i < 0 || i >= model->tune_results) return Fail(&model->env, ERR_DATA_NOT_AVAILABLE, "No tuning result %d", i);
  /* The "best" set found: more effort on heuristics. */
  model->env.p.heuristics = 0.5;
  return 0;
}

API void GRBterminate(struct GRBmodel *model) {
  Log("GRBterminate");
  /* Only raises the flag and returns; the run ends when Wait next polls it, about a millisecond
     later. */
  atomic_store(&model->terminate, 1);
}

/* ---- attributes ---------------------------------------------------------------- */

API int GRBgetintattr(struct GRBmodel *model, const char *name, int *valueP) {
  Log("GRBgetintattr %s", name);
  /* SolCount is the attribute to ask for before ObjVal or X, which fail while it is 0. */
  if (!strcmp(name, "NumVars"))
    *valueP = model->nvars;
  else if (!strcmp(name, "SolCount"))
    *valueP = model->solcount;
  else if (!strcmp(name, "Status"))
    *valueP = model->solved ? model->status : 1;
  else if (!strcmp(name, "TuneResultCount"))
    *valueP = model->tune_results;
  else
    return Fail(&model->env, ERR_UNKNOWN_ATTRIBUTE, "Unknown attribute '%s'", name);
  return 0;
}

API int GRBgetdblattr(struct GRBmodel *model, const char *name, double *valueP) {
  Log("GRBgetdblattr %s", name);
  if (!strcmp(name, "ObjVal")) {
    /* Unlike Runtime and ObjCon, which can be read at any time, the objective value exists only
       once a solution was found. */
    if (!model->solcount) return Fail(&model->env, ERR_DATA_NOT_AVAILABLE, "Unable to retrieve attribute 'ObjVal'");
    *valueP = model->objval;
  } else if (!strcmp(name, "Runtime")) {
    *valueP = model->runtime;
  } else if (!strcmp(name, "ObjCon")) {
    *valueP = model->objcon;
  } else {
    return Fail(&model->env, ERR_UNKNOWN_ATTRIBUTE, "Unknown attribute '%s'", name);
  }
  return 0;
}

API int GRBgetdblattrarray(struct GRBmodel *model, const char *name, int first, int len, double *values) {
  Log("GRBgetdblattrarray %s %d %d", name, first, len);
  if (strcmp(name, "X")) return Fail(&model->env, ERR_UNKNOWN_ATTRIBUTE, "Unknown attribute '%s'", name);
  if (!model->solcount) return Fail(&model->env, ERR_DATA_NOT_AVAILABLE, "Unable to retrieve attribute 'X'");
  /* The whole slice must lie inside the model's variables; a length of 0 is allowed and copies
     nothing. */
  if (first < 0 || len < 0 || first + len > model->nvars)
    return Fail(&model->env, ERR_INVALID_ARGUMENT, "Index out of range");
  for (int k = 0; k < len; ++k) values[k] = model->x[first + k];
  return 0;
}

/* ---- files ------------------------------------------------------------------ */

static int EndsWith(const char *s, const char *suffix) {
  const size_t n = strlen(s), k = strlen(suffix);
  /* The length test must come first, because n - k would wrap around for a name shorter than the
     suffix. An empty suffix matches every name, which is why GRBwrite tests for it separately. */
  return n >= k && !strcmp(s + n - k, suffix);
}

static void WriteParams(FILE *f, const Params *p) {
  fprintf(f, "# Parameter settings\n");
  /* Only settings that differ from kDefaults are written, in the "Name value" form GRBread
     accepts. The 17 significant digits let a double be read back unchanged. */
  if (p->heuristics != kDefaults.heuristics) fprintf(f, "Heuristics  %.17g\n", p->heuristics);
  if (p->mip_focus != kDefaults.mip_focus) fprintf(f, "MIPFocus  %d\n", p->mip_focus);
  if (p->threads != kDefaults.threads) fprintf(f, "Threads  %d\n", p->threads);
  if (p->seed != kDefaults.seed) fprintf(f, "Seed  %d\n", p->seed);
  if (p->feasibility_tol != kDefaults.feasibility_tol) fprintf(f, "FeasibilityTol  %.17g\n", p->feasibility_tol);
}

static void WriteModel(FILE *f, const struct GRBmodel *m) {
  /* The constant comes first, so the objective line has a number even when every coefficient is
     zero. Variables are named x0, x1 and so on by index, as in the solution files. */
  fprintf(f, "\\ Model Ostrel\nMinimize\n  %.17g", m->objcon);
  for (int i = 0; i < m->nvars; ++i)
    if (m->obj[i] != 0.0) fprintf(f, " + %.17g x%d", m->obj[i], i);
  for (int k = 0; k < m->qnz; ++k) fprintf(f, " + %.17g x%d * x%d", m->qval[k], m->qrow[k], m->qcol[k]);
  fprintf(f, "\nSubject To\n");
  for (int i = 0; i < m->nrows; ++i) {
    const Row *r = &m->rows[i];
    fprintf(f, "  R%d:", i);
    for (int k = 0; k < r->lnz; ++k) fprintf(f, " + %.17g x%d", r->lval[k], r->lind[k]);
    for (int k = 0; k < r->qnz; ++k) fprintf(f, " + %.17g x%d * x%d", r->qval[k], r->qrow[k], r->qcol[k]);
    fprintf(f, " %s %.17g\n", r->sense == '<' ? "<=" : r->sense == '>' ? ">=" : "=", r->rhs);
  }
  fprintf(f, "Binaries\n ");
  for (int i = 0; i < m->nvars; ++i) fprintf(f, " x%d", i);
  fprintf(f, "\nEnd\n");
}

API int GRBwrite(struct GRBmodel *model, const char *filename) {
  Log("GRBwrite %s", filename);
  /* Refused before the file is opened, so nothing is created or overwritten. */
  if (g_refused_suffix[0] && EndsWith(filename, g_refused_suffix))
    return Fail(&model->env, ERR_FILE_WRITE, "Unable to write to file '%s'", filename);
  /* The ending of the name chooses the content: .sol and .json give the solution, .prm the
     parameters, and anything else the model. */
  const int solution = EndsWith(filename, ".sol") || EndsWith(filename, ".json");
  const int params = EndsWith(filename, ".prm");
  /* Checked before fopen, whose "w" mode would empty an existing file even though there is nothing
     to write. */
  if (solution && !model->solcount) return Fail(&model->env, ERR_DATA_NOT_AVAILABLE, "No solution available");
  FILE *f = fopen(filename, "w");
  if (!f) return Fail(&model->env, ERR_FILE_WRITE, "Unable to write to file '%s'", filename);
  if (params) {
    WriteParams(f, &model->env.p);
  } else if (solution) {
    fprintf(f, "# Objective value = %.17g\n", model->objval);
    for (int i = 0; i < model->nvars; ++i) fprintf(f, "x%d %d\n", i, (int)model->x[i]);
  } else {
    WriteModel(f, model);
  }
  fclose(f);
  return 0;
}
