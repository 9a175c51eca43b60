"""Stand-in of dwave.cloud: a client of the solver API."""

import ocean_standin
from dwave.cloud.exceptions import RequestTimeout, SolverNotFoundError  # noqa: F401


class Client:
    _module = "dwave.cloud"
    _kind = None

    def __init__(self, **kwargs):
        ocean_standin.record(self._module + ".Client", **kwargs)
        self._solver = kwargs.get("solver")

    def get_solver(self):
        ocean_standin.record(self._module + ".get_solver")
        return ocean_standin.solver_info(self._solver, "qpu")

    def get_solvers(self, **filters):
        ocean_standin.record(self._module + ".get_solvers", **filters)
        return ocean_standin.list_solvers(self._kind, **filters)
