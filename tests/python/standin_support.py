"""Helpers of the tests that run a service stand-in in its own process (the
launchers under tests/standins/<service>/, importable through conftest.py)."""

import pytest


def standin_service(start, *args):
    """The module-scoped fixture `service`: the stand-in `start(*args)`, up
    for the whole test module."""

    @pytest.fixture(scope="module", name="service")
    def service():
        with start(*args) as s:
            yield s

    return service


def gone_url(start):
    """The address of a stand-in `start()` that has stopped: nothing answers
    there any more."""
    with start() as s:
        return s.url
