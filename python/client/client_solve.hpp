// The Python `solve` method and the constructor shared by the web-service
// clients that take any polynomial or matrix model.
#pragma once

#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/matrix.hpp"
#include "core/poly.hpp"

namespace ostrel {

namespace py = pybind11;

// `solve`, eight overloads tried in this order: the four polynomial kinds
// (one positional argument), then the four matrix kinds with a constant of
// the matrix's coefficient type (`matrix`, `constant` = 0). Each calls the
// client's Solve and hands its result to Python. Only the first overload
// carries `doc`, which is the whole docstring (no signature lines).
template <class Client>
void DefSolveOverloads(py::class_<Client> &cls, const char *doc) {
  using tessel::Binary;
  using tessel::Ising;
  using tessel::IsingMatrix;
  using tessel::Poly;
  using tessel::QuboMatrix;
  using Result = typename Client::Result;
  py::options options;
  options.disable_function_signatures();
  cls.def(
      "solve", [](const Client &c, const Poly<Binary, double> &p) -> Result { return c.Solve(p); }, doc);
  cls.def("solve", [](const Client &c, const Poly<Binary, int> &p) -> Result { return c.Solve(p); });
  cls.def("solve", [](const Client &c, const Poly<Ising, double> &p) -> Result { return c.Solve(p); });
  cls.def("solve", [](const Client &c, const Poly<Ising, int> &p) -> Result { return c.Solve(p); });
  cls.def(
      "solve", [](const Client &c, const QuboMatrix<double> &m, double k) -> Result { return c.Solve(m, k); },
      py::arg("matrix"), py::arg("constant") = 0.0);
  cls.def(
      "solve", [](const Client &c, const QuboMatrix<int> &m, int k) -> Result { return c.Solve(m, k); },
      py::arg("matrix"), py::arg("constant") = 0);
  cls.def(
      "solve", [](const Client &c, const IsingMatrix<double> &m, double k) -> Result { return c.Solve(m, k); },
      py::arg("matrix"), py::arg("constant") = 0.0);
  cls.def(
      "solve", [](const Client &c, const IsingMatrix<int> &m, int k) -> Result { return c.Solve(m, k); },
      py::arg("matrix"), py::arg("constant") = 0);
}

// The constructor Client(token='', url='', proxy=''): a default client with
// each argument applied through its setter only when it is not empty.
template <class Client>
void DefTokenUrlProxyConstructor(py::class_<Client> &cls) {
  cls.def(py::init([](const std::string &token, const std::string &url, const std::string &proxy) {
            Client c;
            if (!token.empty()) c.token(token);
            if (!url.empty()) c.url(url);
            if (!proxy.empty()) c.proxy(proxy);
            return c;
          }),
          py::arg("token") = "", py::arg("url") = "", py::arg("proxy") = "");
}

}  // namespace ostrel
