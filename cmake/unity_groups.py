#!/usr/bin/env python3
"""Groups the sources of one target for a unity build (cmake/QvrxModule.cmake).

unity_groups.py <size> <include roots> <source...> prints one line "<group> <source>" per source.
unity_groups.py <size> <include roots> --targets <file> groups the sources of every target that the
file lists (one line "<target> <source>" per source) in one run, each target's on their own, and
prints one line "<target> <group> <source>" per source; the headers are read once for all targets.
The sources of a group are compiled as one file, so a source joins a group (the first one with
room, in the order given) only when its file-local names (an anonymous namespace's or a static
declaration's functions, constants, types, aliases and using-declarations, and its macros) meet
neither the group's file-local names nor the identifiers of the project headers the group includes,
and the group's file-local names meet none of its own headers' identifiers; the same alias or
using-declaration twice is no clash. A namespace opened by one source's headers and an identifier of
that name in another source's headers keep the two apart too. (Qt's keywords are no macros in this
tree, QT_NO_KEYWORDS: a source may use them as names whatever comes before it.) The names are found
by a plain reading of the text (comments and strings left out, braces counted), which errs towards
finding a name too many.
"""
import os
import re
import sys

SKIP = {"operator", "TEST", "TEST_F", "TEST_P", "TYPED_TEST", "INSTANTIATE_TEST_SUITE_P", "if", "for", "while",
        "switch", "return", "sizeof", "catch", "static_assert", "decltype", "alignof", "noexcept"}


def strip(text):
    text = re.sub(r'R"(\w*)\((?:.|\n)*?\)\1"', '""', text)
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*(?:.|\n)*?\*/", "", text)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(?:\\.|[^'\\\n])*'", "''", text)
    return text


def file_names(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip(f.read())
    names = set()
    soft = {}  # aliases and using-declarations: the same one twice is no clash
    # A macro reaches every later source of the group.
    for m in re.finditer(r"^\s*#\s*define\s+(\w+)", text, flags=re.M):
        names.add(m.group(1))
    text = re.sub(r"^\s*#[^\n]*", "", text, flags=re.M)
    stack = []  # "anon", "ns" or "other" for each open brace
    stmt = ""
    last = 0
    for m in re.finditer(r"namespace\s+(\w+(?:::\w+)*)?\s*\{|namespace\s+\w+\s*=\s*[\w:]+\s*;|\{|\}|;", text):
        stmt += text[last:m.start()]
        last = m.end()
        token = m.group(0)
        if token.startswith("namespace"):
            if token.endswith("{"):
                stack.append("anon" if m.group(1) is None else "ns")
            stmt = ""
            continue
        if token == "}":
            if stack:
                stack.pop()
            stmt = ""
            continue
        at_namespace_scope = all(s in ("anon", "ns") for s in stack)
        local = "anon" in stack or re.search(r"\bstatic\b", stmt)
        if at_namespace_scope and local:
            s = stmt.strip()
            kind = re.search(r"\b(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)\s*(?:final)?\s*(?::[^{]*)?$", s)
            if kind:
                names.add(kind.group(1))
            elif re.match(r"using\s+(\w+)\s*=", s):
                m2 = re.match(r"using\s+(\w+)\s*=\s*(.*)$", s, flags=re.S)
                soft[m2.group(1)] = re.sub(r"\s+", "", m2.group(2))
            elif re.match(r"using\s+([\w:]*::(\w+))$", s):
                m2 = re.match(r"using\s+([\w:]*::(\w+))$", s)
                soft[m2.group(2)] = m2.group(1)
            else:
                fn = re.search(r"(\w+)\s*\((?:[^()]|\([^()]*\))*\)\s*(?:const)?\s*(?:noexcept)?\s*(?:->[^{;]*)?$", s)
                var = re.search(r"(\w+)\s*(?:\[[^\]]*\])?\s*(?:=|\{|$)", s + (token if token == "{" else ""))
                if fn:
                    names.add(fn.group(1))
                elif var and re.search(r"\b(?:constexpr|const|static|int|double|bool|auto|char|std::\w+)\b", s):
                    names.add(var.group(1))
        if token == "{":
            stack.append("other")
        stmt = ""
    return names - SKIP - set(soft), soft


IDENTIFIER = re.compile(r"\b[A-Za-z_]\w*\b")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', flags=re.M)
_header_words = {}


def header_words(path, roots):
    """The identifiers of the project headers a source includes, directly or not."""
    seen = set()
    words = set()
    todo = [path]
    while todo:
        p = todo.pop()
        if p in seen:
            continue
        seen.add(p)
        if p not in _header_words:
            with open(p, encoding="utf-8", errors="replace") as f:
                raw = f.read()
            includes = []
            for inc in INCLUDE.findall(raw):
                for root in [os.path.dirname(p)] + roots:
                    candidate = os.path.join(root, inc)
                    if os.path.isfile(candidate):
                        includes.append(os.path.normpath(candidate))
                        break
            _header_words[p] = (set(IDENTIFIER.findall(strip(raw))), includes)
        w, includes = _header_words[p]
        if p != path:
            words |= w
        todo.extend(includes)
    return words


NAMESPACE = re.compile(r"\bnamespace\s+([\w:]+)\s*\{")
_header_namespaces = {}


def header_namespaces(path, roots):
    """The names of the namespaces the project headers a source includes open (the last part of
    each nested name): such a name must not meet a function or variable of that name."""
    header_words(path, roots)  # reads the headers
    seen = set()
    found = set()
    todo = list(_header_words[path][1])
    while todo:
        p = todo.pop()
        if p in seen:
            continue
        seen.add(p)
        if p not in _header_namespaces:
            with open(p, encoding="utf-8", errors="replace") as f:
                _header_namespaces[p] = {n.split("::")[-1] for n in NAMESPACE.findall(strip(f.read()))}
        found |= _header_namespaces[p]
        todo.extend(_header_words.get(p, (set(), []))[1])
    return found


def group(size, roots, paths):
    """Yields (group, source) for the sources of one target, in the order given."""
    # Per group: the file-local names of its sources, and those together with every identifier of
    # the headers they include. A source joins a group only when none of its file-local names is
    # among the group's names or header identifiers and none of the group's file-local names is
    # among its own or its headers' (a name of a header and a file-local one of the same name are
    # ambiguous in one file).
    # Per group also the namespaces its headers open: a namespace of one source's headers and a
    # function of the same name in another source's headers cannot meet either.
    groups = []  # [local names, aliases and using-declarations, local names and header identifiers,
    #              header namespaces, count]
    for path in paths:
        names, soft = file_names(path)
        words = header_words(path, roots) | names
        spaces = header_namespaces(path, roots)
        for i, (taken, taken_soft, used, used_spaces, count) in enumerate(groups):
            clash = (taken & words) or (names & used) or (names & set(taken_soft)) or (taken & set(soft))
            clash = clash or any(taken_soft.get(n, d) != d for n, d in soft.items())
            clash = clash or ((spaces - used_spaces) & used) or ((used_spaces - spaces) & words)
            if count < size and not clash:
                taken |= names
                taken_soft.update(soft)
                used |= words
                used_spaces |= spaces
                groups[i][4] += 1
                break
        else:
            groups.append([set(names), dict(soft), set(words), set(spaces), 1])
            i = len(groups) - 1
        yield i, path


def main():
    size = int(sys.argv[1])
    roots = [os.path.normpath(r) for r in sys.argv[2].split(";") if r]
    if len(sys.argv) == 5 and sys.argv[3] == "--targets":
        targets = {}  # target -> its sources, in the order listed
        with open(sys.argv[4], encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if " " in line:
                    target, path = line.split(" ", 1)
                    targets.setdefault(target, []).append(path)
        out = []
        for target, paths in targets.items():
            for i, path in group(size, roots, paths):
                out.append(f"{target} {i} {path}")
        print("\n".join(out))
        return
    for i, path in group(size, roots, sys.argv[3:]):
        print(i, path)

if __name__ == "__main__":
    main()
