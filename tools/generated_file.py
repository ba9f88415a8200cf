"""Writing a generated source file, or checking (--check) that the committed one
is up to date; shared by the table generators of tools/."""
import sys


def write_or_check(path, text, generator, argv):
    """Writes text to path; with argv == ["--check"] exits 1 if the file differs."""
    if argv == ["--check"]:
        with open(path, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit(f"{path} is out of date: run tools/{generator}")
        return
    if argv:
        sys.exit(f"usage: {generator} [--check]")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
