#!/usr/bin/env python3
"""Checks that every test the exchange's contract names exists.

The contract (src/exchange/CONTRACT.md and the pages in src/exchange/contract/) states each rule
under a heading "### ..." followed by a line "Tests:" that names the tests holding the rule: a file
in backticks (`src/exchange/merge_test.cpp`), then one or more tests of it in backticks
(`TwoOfficesTest.ChangesTravelFromTheHeadOfficeToTheBranchAndMergeOnce`), or the words
"no test yet". A "Tests:" paragraph runs to the next blank line, heading or list item.

The check fails, naming each fault, where
  - a cited file does not exist in the repository,
  - a cited test is not defined in the file named before it as TEST(Suite, Name),
    TEST_F(Suite, Name), TEST_P(Suite, Name) or TYPED_TEST(Suite, Name),
  - a test is cited before any file in its paragraph,
  - a rule ("### " heading) of a page has no "Tests:" line, or one that cites nothing and does not
    say "no test yet".

Usage: check_contract_citations.py <source root>
"""
import pathlib
import re
import sys

FILE = re.compile(r"^[\w./-]+_test\.(cpp|h)$")
TEST = re.compile(r"^([A-Za-z_]\w*)\.([A-Za-z_]\w*)$")
TICKED = re.compile(r"`([^`]+)`")
DEFINED = r"^\s*(?:TEST|TEST_F|TEST_P|TYPED_TEST)\(\s*{suite}\s*,\s*{name}\s*\)"


def pages(root):
    exchange = root / "src" / "exchange"
    found = [exchange / "CONTRACT.md"]
    found += sorted((exchange / "contract").glob("*.md"))
    return [p for p in found if p.is_file()]


def tests_paragraphs(lines):
    """Yields (line number, text) of each "Tests:" paragraph."""
    i = 0
    while i < len(lines):
        stripped = lines[i].strip()
        if stripped.startswith("Tests:"):
            start = i
            text = [stripped]
            i += 1
            while i < len(lines):
                nxt = lines[i].strip()
                if not nxt or nxt.startswith(("#", "- ", "* ", "Tests:")):
                    break
                text.append(nxt)
                i += 1
            yield start + 1, " ".join(text)
        else:
            i += 1


def rules_without_tests(lines):
    """Yields (line number, heading) of each "### " rule with no "Tests:" line."""
    heading, at, has = None, 0, False
    for n, line in enumerate(lines + ["### end"], 1):
        if line.startswith("### ") or line.startswith("## ") or line.startswith("# "):
            if heading is not None and not has:
                yield at, heading
            heading, at, has = (line[4:].strip(), n, False) if line.startswith("### ") else (None, 0, False)
        elif line.strip().startswith("Tests:"):
            has = True


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults, cited = [], 0
    sources = {}
    found_pages = pages(root)
    if len(found_pages) < 2:
        faults.append("no contract pages found under src/exchange/contract/")
    for page in found_pages:
        rel = page.relative_to(root)
        lines = page.read_text(encoding="utf-8").splitlines()
        for n, heading in rules_without_tests(lines):
            faults.append(f"{rel}:{n}: rule \"{heading}\" has no \"Tests:\" line")
        for n, text in tests_paragraphs(lines):
            current, names = None, 0
            for token in TICKED.findall(text):
                if FILE.match(token):
                    current = token
                    path = root / token
                    if token not in sources:
                        sources[token] = path.read_text(encoding="utf-8", errors="replace") if path.is_file() else None
                    if sources[token] is None:
                        faults.append(f"{rel}:{n}: cited file {token} does not exist")
                    continue
                m = TEST.match(token)
                if not m:
                    continue
                names += 1
                cited += 1
                if current is None:
                    faults.append(f"{rel}:{n}: test {token} is cited without a file before it")
                    continue
                if sources[current] is None:
                    continue
                pattern = DEFINED.format(suite=re.escape(m.group(1)), name=re.escape(m.group(2)))
                if not re.search(pattern, sources[current], re.MULTILINE):
                    faults.append(f"{rel}:{n}: {current} holds no test {token}")
            if names == 0 and "no test yet" not in text:
                faults.append(f"{rel}:{n}: \"Tests:\" names no test and does not say \"no test yet\"")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) in the contract's test citations")
        return 1
    print(f"{cited} test citations in {len(found_pages)} contract pages, every one found")
    return 0


if __name__ == "__main__":
    sys.exit(main())
