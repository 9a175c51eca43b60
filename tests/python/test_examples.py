"""The README's short example and the travelling-salesman example, run the way
the README tells a new user to run them: from the top of the checkout, with
the module's directory on PYTHONPATH, each starting the engine's stand-in
itself."""

import os
import re
import subprocess
import sys

import pytest

import ostrel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(args, stdin=None):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    env.pop("OSTREL_ENGINE_URL", None)  # the travelling-salesman example would go to that service
    # A stand-in left running would hold the captured stderr open: the run
    # would then end only at the timeout.
    return subprocess.run([sys.executable, *args], cwd=ROOT, env=env, input=stdin, capture_output=True, text=True,
                          timeout=120)


def readme_blocks(section):
    """{info string: [fenced block, ...]} of the README section titled `section`."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n## " + section + "\n")
    end = text.find("\n## ", start + 1)
    blocks = {}
    for info, body in re.findall(r"^```(\w*)\n(.*?)^```$", text[start:end], re.S | re.M):
        blocks.setdefault(info, []).append(body)
    return blocks


@pytest.mark.parametrize("how", ["saved as a file", "pasted into the interpreter"])
def test_readme_example_runs_as_written_and_prints_what_the_readme_shows(tmp_path, how):
    blocks = readme_blocks("A short example")
    (code,), (shown,) = blocks["python"], blocks["text"]
    if how == "saved as a file":
        path = tmp_path / "example.py"
        path.write_text(code)
        done = run([str(path)])
    else:
        done = run(["-i"], stdin=code)
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown


def test_travelling_salesman_example_finds_a_round_trip():
    done = run([os.path.join("examples", "tsp.py")])
    assert done.returncode == 0, done.stdout + done.stderr
    (line,) = [s for s in done.stdout.splitlines() if s.startswith("best route: ")]
    route = line[len("best route: "):].split(" -> ")
    assert route[0] == route[-1]
    assert sorted(route[:-1]) == ["Amber", "Birch", "Cedar", "Delta", "Elm"]
