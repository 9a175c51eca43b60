#!/usr/bin/env python3
"""A stand-in that answers every request with 200 and a JSON description of
what it received (method, route, query, headers, body length), for tests of
the HTTP client itself. Scripted answers work as for every stand-in."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from standin_server import Reply, Service, main  # noqa: E402


class Echo(Service):
    name = "EchoStandin"

    def handle(self, request):
        return Reply(200, {"method": request["method"], "route": request["route"], "query": request["query"],
                           "headers": request["headers"], "length": len(request["raw"])})


if __name__ == "__main__":
    main(Echo)
