"""The README's short example, the travelling-salesman example and the code
of docs/getting-started.md, run the way they tell a new user to run them: from
the top of the checkout, with the module's directory on PYTHONPATH, each
starting the engine's stand-in itself; and the GLPK and CBC commands that page
gives, on the files its code wrote."""

import os
import re
import shutil
import subprocess
import sys

import pytest

import ostrel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(args, stdin=None, cwd=ROOT):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(ostrel.__file__))
    env.pop("OSTREL_ENGINE_URL", None)  # the travelling-salesman example would go to that service
    # A stand-in left running would hold the captured stderr open: the run
    # would then end only at the timeout.
    return subprocess.run([sys.executable, *args], cwd=cwd, env=env, input=stdin, capture_output=True, text=True,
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


# ---------------------------------------------------------------------------
# docs/getting-started.md: its python blocks are one program, each followed by
# a text block of what it prints; its sh blocks are commands on the files that
# program wrote, each followed by a text block of lines among their output.

GETTING_STARTED = os.path.join(ROOT, "docs", "getting-started.md")


def page_blocks(path):
    """[(info string, fenced block), ...] of a page, in order."""
    with open(path, encoding="utf-8") as f:
        return re.findall(r"^```(\w*)\n(.*?)^```$", f.read(), re.S | re.M)


def page_program(path):
    """(the page's python blocks joined, what the page shows they print,
    [(sh block, the lines shown after it), ...])."""
    blocks = page_blocks(path)
    code, shown, commands = [], [], []
    for (info, body), (after_info, after) in zip(blocks, blocks[1:] + [("", "")]):
        if info == "python":
            code.append(body)
            shown.append(after if after_info == "text" else "")
        elif info == "sh":
            assert after_info == "text", "an sh block is followed by the lines it prints"
            commands.append((body, after.splitlines()))
    return "".join(code), "".join(shown), commands


@pytest.fixture(scope="module", params=["saved as a file", "pasted into the interpreter"])
def getting_started(request, tmp_path_factory):
    """The page's program run as the page says, from a folder that has the
    checkout's tests/ (where the stand-in is) and receives the files it writes."""
    folder = tmp_path_factory.mktemp("getting-started")
    os.symlink(os.path.join(ROOT, "tests"), folder / "tests")
    code, shown, commands = page_program(GETTING_STARTED)
    if request.param == "saved as a file":
        (folder / "knapsack.py").write_text(code)
        done = run([str(folder / "knapsack.py")], cwd=folder)
    else:
        done = run(["-i"], stdin=code, cwd=folder)
    return folder, done, shown, commands


def test_getting_started_prints_what_the_page_shows(getting_started):
    folder, done, shown, _ = getting_started
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown
    # The page's story: the first model's one answer broke the budget and was
    # filtered out; the file read back lost the weight.
    assert "\n0\n[1, 1, 1, 0, 1] -26.0\n" in shown
    assert ", 1)]\n" in shown
    assert (folder / "knapsack.lp").is_file() and (folder / "pairs.lp").is_file()


@pytest.mark.skipif(not (shutil.which("glpsol") and shutil.which("cbc")),
                    reason="GLPK and CBC are installed by scripts/setup.sh")
def test_getting_started_glpk_and_cbc_commands_print_what_the_page_shows(getting_started):
    folder, done, _, commands = getting_started
    assert done.returncode == 0, done.stderr
    assert len(commands) == 2
    # GLPK and CBC are no part of the module: the sanitizer build's runtimes
    # (preloaded into the tests' processes there) stay out of them.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD" and not k.endswith("SAN_OPTIONS")}
    for command, lines in commands:
        ran = subprocess.run(["bash", "-c", command], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        printed = [line.rstrip() for line in ran.stdout.splitlines()]
        at = 0
        for line in lines:  # each shown line among what it printed, in order
            assert line.rstrip() in printed[at:], (line, ran.stdout)
            at = printed.index(line.rstrip(), at) + 1
    # Both refused the quadratic objective: CBC wrote no solution of it.
    assert (folder / "knapsack.cbc.txt").is_file()
    assert not (folder / "pairs.cbc.txt").exists()
