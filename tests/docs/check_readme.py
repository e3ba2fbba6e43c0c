"""The README and the package texts against the code they describe.

Usage: /usr/bin/python3 tests/docs/check_readme.py SOURCE_DIR
Prints one line per failed check and exits 1 when there is one.
"""
import os
import re
import sys

root = sys.argv[1]
failures = []


def read(path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


def check(condition, what):
    if not condition:
        failures.append(what)


readme = read("README.md")

# The minimal host shown is examples/host.c, byte for byte (the Docs.ExampleHost test runs it).
shown = re.search(r"A minimal host, `examples/host.c`.*?```c\n(.*?)```", readme, re.S)
check(shown is not None, "the README shows no minimal host from examples/host.c")
if shown:
    check(shown.group(1) == read("examples/host.c"), "the README's minimal host differs from examples/host.c")

# Every export of the library (its version script, which the export tests check against the
# library and the DLL) has a row in the C API table.
api = readme.split("\n## The C API\n", 1)[1].split("\n## ", 1)[0]
rows = [line for line in api.splitlines() if line.startswith("| `")]
exports = re.findall(r"^\s+([A-Za-z_]\w*);", read("interface/vistrel.map").split("local:")[0], re.M)
check(len(exports) >= 12, f"only {len(exports)} exports read from interface/vistrel.map")
for name in exports:
    check(any(re.search(rf"\b{name}\(", row) for row in rows), f"the C API table has no row for {name}")

# No text counts the functions: the count changes with every export added.
counted = re.compile(r"\b(ten|eleven|eleventh|twelve|twelfth)\b[^.|]{0,20}\b(C )?(functions|exports|export)\b",
                     re.I)
for path in ("README.md", "cmake/vistrel.pc.in", "scripts/windows-package-readme.txt",
             "include/vistrel/vistrel.h", "cmake/VistrelPackage.cmake"):
    for match in counted.finditer(read(path)):
        failures.append(f"{path} counts the functions: \"{match.group(0)}\"")

# vistrel-track's keys are each documented in the README's table of them.
track = readme.split("`build/bin/vistrel-track` runs", 1)[1].split("| status |", 1)[0]
for key in ("frame", "file", "time", "width", "height", "hasFace", "box", "roll", "points", "ms",
            "pose", "blendshapes", "faces"):
    check(re.search(rf"^\| [^|]*`{key}`", track, re.M) is not None, f"vistrel-track's key {key} is not in the README's table")

# The version the README, the changelog and the Python package name is the project's.
version = re.search(r"project\(vistrel VERSION (\d+\.\d+\.\d+)", read("CMakeLists.txt")).group(1)
check(f"## {version}" in read("CHANGELOG.md"), f"CHANGELOG.md has no section for {version}")
for path in ("bindings/python/pyproject.toml", "bindings/python/vistrel/__init__.py"):
    check(f'"{version}"' in read(path), f"{path} does not say {version}")
for old in re.findall(r"vistrel-(\d+\.\d+\.\d+)-win64", readme) + re.findall(r"vistrel-(\d+\.\d+\.\d+)-py3", readme):
    check(old == version, f"the README names version {old}, the project is {version}")

for failure in failures:
    print("FAILED:", failure)
if failures:
    sys.exit(1)
print(f"README: {len(exports)} exports in the C API table, the minimal host is examples/host.c")
