"""Stand-in runners: every construction, attribute assignment and run is
recorded in qaoa_standin.calls."""

import qaoa_standin


class _Runner:
    _name = None

    def __setattr__(self, name, value):
        qaoa_standin.record("set", runner=self, name=name, value=value)
        object.__setattr__(self, name, value)

    def run(self, terms, second, parameters="missing", group_list="missing", init_ones="missing"):
        qaoa_standin.record("run", runner=self, terms=dict(terms), second=second, parameters=parameters,
                            group_list=group_list, init_ones=init_ones)
        return qaoa_standin.answer(self, terms, group_list)


class QiskitRunner(_Runner):
    _name = "qiskit"

    def __init__(self, **kwargs):
        qaoa_standin.record("QiskitRunner", runner=self, **kwargs)


class QulacsRunner(_Runner):
    _name = "qulacs"

    def __init__(self, *args, **kwargs):
        qaoa_standin.record("QulacsRunner", runner=self, args=args, **kwargs)
