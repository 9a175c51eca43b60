from dwave.cloud import Client as _Base


class Client(_Base):
    _module = "dwave.cloud.hybrid"
    _kind = "hybrid"
