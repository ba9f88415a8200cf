#!/usr/bin/env python3
"""Each part of the program includes only its own headers and those of the libraries it links.

    check_includes.py <source dir> <part>=<dep>,<dep>... ...

A part is a folder of the source tree (src/io, src/line, src/app, python, ...) named by its last
component; its dependencies are the libraries CMakeLists.txt links it with. An include
"<part>/file.hpp" in a file of part P must name P or a part P depends on, directly or through
others. Headers at the top of src/ (constants.hpp, run_sizes.hpp) are below every part. Prints
each offending include as file:line: and exits 1; exits 0 when there is none.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def closure(graph, part):
    seen, todo = set(), [part]
    while todo:
        p = todo.pop()
        if p not in seen:
            seen.add(p)
            todo.extend(graph.get(p, ()))
    return seen


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    root = pathlib.Path(argv[1])
    folders, graph = {}, {}
    for arg in argv[2:]:
        folder, _, deps = arg.partition("=")
        name = pathlib.PurePosixPath(folder).name
        folders[name] = root / folder
        graph[name] = [d for d in deps.split(",") if d]
    faults = 0
    for name, folder in folders.items():
        allowed = closure(graph, name)
        if not folder.is_dir():
            print(f"{folder}: no such folder (part {name})")
            faults += 1
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".hpp", ".cpp", ".inc", ".h"):
                continue
            for number, text in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                m = INCLUDE.match(text)
                if not m or "/" not in m.group(1):
                    continue
                part = m.group(1).split("/", 1)[0]
                if part in graph and part not in allowed:
                    below = ", ".join(sorted(allowed - {name})) or "nothing"
                    print(f"{path.relative_to(root)}:{number}: {name} includes \"{m.group(1)}\" of {part}, "
                          f"which it does not link ({name} links {below})")
                    faults += 1
    if faults:
        print(f"{faults} include(s) of a library that is not linked: move the code down or link the library")
        return 1
    print(f"{len(folders)} parts: every include is of the part itself or of a library it links")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
