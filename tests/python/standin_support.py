"""Helpers of the tests that run a service stand-in (the launchers under
tests/standins/<service>/ and the in-process stand-in packages, importable
through conftest.py)."""

import pytest


def standin_service(start, *args):
    """The module-scoped fixture `service`: the stand-in `start(*args)`, up
    for the whole test module."""

    @pytest.fixture(scope="module", name="service")
    def service():
        with start(*args) as s:
            yield s

    return service


def reset_each_test(world):
    """The autouse fixture `fresh_world`: the in-process stand-in `world`
    (its call record and whatever a test scripted) reset before and after
    each test."""

    @pytest.fixture(autouse=True, name="fresh_world")
    def fresh():
        world.reset()
        yield
        world.reset()

    return fresh


def gone_url(start):
    """The address of a stand-in `start()` that has stopped: nothing answers
    there any more."""
    with start() as s:
        return s.url
