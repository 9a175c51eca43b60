// Starts an embedded interpreter when the library is loaded into a process that
// has none (a C or C++ host), so that the parts that call into Python packages
// still work there. When Python imports the module an interpreter is already
// running and nothing happens. The interpreter is never shut down.
#include <cstdio>
#include <exception>

#include <pybind11/embed.h>

namespace ostrel {
namespace {

struct EmbeddedInterpreterGuard {
  EmbeddedInterpreterGuard() {
    if (Py_IsInitialized()) return;
    try {
      PyConfig config;
      PyConfig_InitPythonConfig(&config);
      config.parse_argv = 0;
      config.install_signal_handlers = 1;
      config.safe_path = 1;
      // The host's working or program directory is not put on sys.path: a
      // module file lying there must not shadow the packages we import.
      pybind11::initialize_interpreter(&config, 0, nullptr, /*add_program_dir_to_path=*/false);
      // Release the lock taken by the start-up so that any thread of the
      // host can enter Python through pybind11's gil_scoped_acquire.
      PyEval_SaveThread();
    } catch (const std::exception &e) {
      // Nothing can catch an exception thrown while a library loads; report
      // and carry on without an interpreter.
      std::fprintf(stderr, "ostrel: could not start an embedded Python interpreter: %s\n", e.what());
    }
  }
};

const EmbeddedInterpreterGuard guard;

}  // namespace
}  // namespace ostrel
