import importlib
import sys

import ostrel


def test_version_and_submodules():
    assert ostrel.__version__ == "0.12.1"
    ocean = importlib.import_module("ostrel.client.ocean")
    assert ocean is sys.modules["ostrel.client.ocean"] is ostrel.client.ocean
    assert importlib.import_module("ostrel.constraint") is ostrel.constraint
