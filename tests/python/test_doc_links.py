"""Every relative link of README.md and of the pages in docs/ leads somewhere:
to a file of the checkout, and where it names an #anchor, to a heading of
that page as GitHub names its anchors. The README links every page of docs/,
so that no page is left unlinked."""

import glob
import os
import re

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAGES = [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))

FENCE = re.compile(r"^(```|~~~).*?^\1[ \t]*$", re.S | re.M)
CODE_SPAN = re.compile(r"(`+)(?!`).+?(?<!`)\1(?!`)", re.S)
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)[ \t]*#*[ \t]*$", re.M)


def prose(text):
    """The text without fenced blocks and code spans, where nothing is a link."""
    return CODE_SPAN.sub("", FENCE.sub("", text))


def slug(heading):
    """GitHub's anchor of a heading: its text as shown (code marks and link
    targets dropped), lower case, without punctuation but '-' and '_',
    blanks made '-'."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").replace("*", "")
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text):
    """The anchors of a page's headings; a repeated one takes -1, -2, ..."""
    seen = {}
    found = set()
    for _, title in HEADING.findall(FENCE.sub("", text)):
        base = slug(title)
        n = seen.get(base, 0)
        seen[base] = n + 1
        found.add(base if n == 0 else "%s-%d" % (base, n))
    return found


def links(text):
    return LINK.findall(prose(text))


def broken_links(path, root=ROOT):
    """[(link, what is wrong), ...] of the page at path."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    wrong = []
    for target in links(text):
        if re.match(r"[a-z][a-z0-9+.-]*:", target, re.I):  # https:, mailto: ...: not the checkout's
            continue
        file_part, _, anchor = target.partition("#")
        where = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        if not os.path.exists(where):
            wrong.append((target, "no such file"))
            continue
        if not os.path.abspath(where).startswith(os.path.abspath(root) + os.sep):
            wrong.append((target, "outside the checkout"))
            continue
        if anchor:
            if not where.endswith(".md"):
                wrong.append((target, "an anchor into a file that is no page"))
                continue
            with open(where, encoding="utf-8") as f:
                if anchor not in anchors(f.read()):
                    wrong.append((target, "no such heading"))
    return wrong


@pytest.mark.parametrize("page", [os.path.relpath(p, ROOT) for p in PAGES])
def test_every_relative_link_resolves(page):
    assert broken_links(os.path.join(ROOT, page)) == []


def test_the_readme_links_every_page_of_docs():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        linked = {os.path.normpath(t.partition("#")[0]) for t in links(f.read())}
    pages = {os.path.join("docs", os.path.basename(p)) for p in PAGES[1:]}
    assert pages, "docs/ holds the reference pages"
    assert pages - linked == set()


def test_every_page_of_docs_opens_with_a_title_and_what_it_covers():
    for path in PAGES[1:]:
        with open(path, encoding="utf-8") as f:
            first, blank, opening = (f.readline(), f.readline(), f.readline())
        assert first.startswith("# ") and blank == "\n" and opening.strip(), path


@pytest.mark.parametrize("heading, anchor", [
    ("Two commands for a fresh machine (Debian 12, x86-64)", "two-commands-for-a-fresh-machine-debian-12-x86-64"),
    ("What `load_lp` reads", "what-load_lp-reads"),
    ("3. Solve it on the engine's stand-in", "3-solve-it-on-the-engines-stand-in"),
    ("Chains (Hitachi and D-Wave)", "chains-hitachi-and-d-wave"),
    ("Strict rows, clamps and constraints every assignment meets",
     "strict-rows-clamps-and-constraints-every-assignment-meets"),
    ("See [the value step](numbers.md#the-value-step)", "see-the-value-step"),
])
def test_anchors_are_named_as_github_names_them(heading, anchor):
    assert slug(heading) == anchor


def test_a_missing_file_a_missing_heading_and_code_are_told_apart(tmp_path):
    (tmp_path / "other.md").write_text("# Other\n\n## A heading\n\n## A heading\n\n```\n## In code\n```\n")
    (tmp_path / "page.md").write_text(
        "# Page\n\n## Here\n\n"
        "[ok](other.md) [ok](other.md#a-heading) [ok](other.md#a-heading-1) [ok](#here) [web](https://example.org/x)\n"
        "[gone](missing.md) [no heading](other.md#in-code) [no heading](#there) [third](other.md#a-heading-2)\n"
        "`[in a code span](missing.md)`\n\n```\n[in a block](missing.md)\n```\n")
    assert broken_links(str(tmp_path / "page.md"), root=str(tmp_path)) == [
        ("missing.md", "no such file"),
        ("other.md#in-code", "no such heading"),
        ("#there", "no such heading"),
        ("other.md#a-heading-2", "no such heading"),
    ]
