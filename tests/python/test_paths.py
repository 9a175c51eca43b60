"""Every path the module takes refuses an embedded NUL byte, as open() does,
before anything is read or written (the system's calls would cut the path at
the NUL and name another file)."""

import os

import pytest

import ostrel
from ostrel import client as oc

from raw_support import HTTP_CLIENTS

NUL_TEXT = "^embedded null byte$"


def model():
    return ostrel.BinaryQuadraticModel(ostrel.BinaryPoly((0, 1, -1.0), (1, 1.0)))


@pytest.mark.parametrize("save", [ostrel.save_lp, ostrel.save_qplib])
def test_a_model_file_path_with_nul_writes_nothing(tmp_path, save):
    with pytest.raises(ValueError, match=NUL_TEXT):
        save(model(), str(tmp_path / "out\x00.txt"))
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("save, load", [(ostrel.save_lp, ostrel.load_lp), (ostrel.save_qplib, ostrel.load_qplib)])
def test_a_model_file_path_with_nul_reads_nothing(tmp_path, save, load):
    good = str(tmp_path / "good.txt")
    save(model(), good)
    load(good)  # the file itself reads
    with pytest.raises(ValueError, match=NUL_TEXT):
        load(good + "\x00junk")


@pytest.mark.parametrize("name", sorted(HTTP_CLIENTS))
@pytest.mark.parametrize("setting", ["write_request_data", "write_response_data"])
def test_a_dump_path_with_nul_is_refused_when_set(name, setting):
    client = HTTP_CLIENTS[name]("http://127.0.0.1:9", "t")
    setattr(client, setting, "dump.json")
    with pytest.raises(ValueError, match=NUL_TEXT):
        setattr(client, setting, "dump\x00.json")
    assert getattr(client, setting) == "dump.json"


# The Gurobi client's paths: where each lives and a value it accepts (None:
# the process-wide library path, which stays as it is).
GUROBI_PATHS = [
    ("client", "gurobi_path", None),
    ("client", "write_model", "model.lp"),
    ("client", "write_solution", "solution.sol"),
    ("parameters", "prmfile", "settings.prm"),
    ("parameters", "tune_file", "tuned.prm"),
    ("parameters", "node_file_dir", "/tmp/nodes"),
    ("parameters", "logfile", "gurobi.log"),
]


@pytest.mark.parametrize("where, name, good", GUROBI_PATHS)
def test_a_gurobi_path_with_nul_is_refused_when_set(where, name, good):
    client = oc.GurobiClient()
    target = client if where == "client" else client.parameters
    if good is not None:
        setattr(target, name, good)
    kept = getattr(target, name)
    for bad in ("libgurobi\x00.so", "model\x00.lp", "solution.sol\x00", "tuned\x00.prm", "/tmp\x00/nodes"):
        with pytest.raises(ValueError, match=NUL_TEXT):
            setattr(target, name, bad)
    assert getattr(target, name) == kept
