from dwave.cloud import Client as _Base


class Client(_Base):
    _module = "dwave.cloud.qpu"
    _kind = "qpu"
