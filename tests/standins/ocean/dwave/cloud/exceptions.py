class SolverNotFoundError(Exception):
    pass


class RequestTimeout(Exception):
    pass
