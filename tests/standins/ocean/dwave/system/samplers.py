"""Stand-in of dwave.system.samplers: the quantum sampler and the hybrid sampler."""

import ocean_standin


class _Sampler:
    _kind = None

    def __init__(self, **kwargs):
        ocean_standin.record(type(self).__name__, **kwargs)
        self.solver = ocean_standin.solver_info(kwargs.get("solver"), self._kind)
        self.token = kwargs.get("token")

    def sample_qubo(self, Q, **kwargs):
        ocean_standin.record("sample_qubo", Q=dict(Q), kwargs=dict(kwargs), solver=self.solver.id, token=self.token)
        terms = {}
        for (i, j), c in Q.items():
            key = (i,) if i == j else tuple(sorted((i, j)))
            terms[key] = terms.get(key, 0) + c
        return ocean_standin.sample(self.solver, terms, False, kwargs)

    def sample_ising(self, h, J, **kwargs):
        ocean_standin.record("sample_ising", h=dict(h), J=dict(J), kwargs=dict(kwargs), solver=self.solver.id,
                             token=self.token)
        terms = {(i,): c for i, c in h.items()}
        for (i, j), c in J.items():
            key = tuple(sorted((i, j)))
            terms[key] = terms.get(key, 0) + c
        return ocean_standin.sample(self.solver, terms, True, kwargs)


class DWaveSampler(_Sampler):
    _kind = "qpu"

    def to_networkx_graph(self):
        ocean_standin.record("to_networkx_graph", solver=self.solver.id)
        return ocean_standin.networkx_graph(self.solver.id)


class LeapHybridSampler(_Sampler):
    _kind = "hybrid"
