"""Packs the Python binding, the shared library and ONNX Runtime as a wheel, with the standard
library only (no setuptools, no network): the zip, its METADATA, WHEEL, entry_points.txt and
RECORD as the wheel format (PEP 427, core metadata 2.1) defines them.

Usage: /usr/bin/python3 scripts/make-wheel.py PREFIX OUT_DIR
  PREFIX: an installed tree (cmake --install), whose lib/ holds libvistrel.so.<version> and
          libonnxruntime.so.1 and whose share/vistrel/licenses/ the licences.
  OUT_DIR: where vistrel-<version>-py3-none-manylinux_2_36_x86_64.whl is written.
Prints the wheel's path. The package's version, its pyproject.toml's and the library's must agree.

The library and the engine go inside the package folder, where the package looks first, and the
library finds the engine beside itself (its RUNPATH is $ORIGIN). glibc 2.36 is Debian 12's: the
tag says the wheel runs where that glibc or a later one is.
"""
import base64
import hashlib
import os
import re
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = os.path.join(ROOT, "bindings", "python")
TAG = "py3-none-manylinux_2_36_x86_64"
# Fixed time stamps: the same inputs make the same wheel.
STAMP = (2026, 1, 1, 0, 0, 0)


def fail(message):
    sys.exit(f"make-wheel: {message}")


def package_version():
    init = open(os.path.join(PACKAGE, "vistrel", "__init__.py"), encoding="utf-8").read()
    project = open(os.path.join(PACKAGE, "pyproject.toml"), encoding="utf-8").read()
    found = re.search(r'^__version__ = "([^"]+)"', init, re.M)
    declared = re.search(r'^version = "([^"]+)"', project, re.M)
    if not found or not declared or found.group(1) != declared.group(1):
        fail("vistrel/__init__.py and pyproject.toml name different versions")
    return found.group(1)


def metadata(version):
    project = open(os.path.join(PACKAGE, "pyproject.toml"), encoding="utf-8").read()
    summary = re.search(r'^description = "([^"]+)"', project, re.M).group(1)
    requires = re.search(r'^requires-python = "([^"]+)"', project, re.M).group(1)
    return "\n".join([
        "Metadata-Version: 2.1",
        "Name: vistrel",
        f"Version: {version}",
        f"Summary: {summary}",
        "License: MIT",
        "Classifier: License :: OSI Approved :: MIT License",
        "Classifier: Operating System :: POSIX :: Linux",
        "Classifier: Programming Language :: Python :: 3",
        "Classifier: Typing :: Typed",
        f"Requires-Python: {requires}",
        "Provides-Extra: numpy",
        "Requires-Dist: numpy; extra == \"numpy\"",
        "",
        "The vistrel face tracker for Python: the package, the shared library and ONNX Runtime.",
        "",
    ])


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    prefix, out = sys.argv[1], sys.argv[2]
    version = package_version()
    library = os.path.join(prefix, "lib", f"libvistrel.so.{version}")
    engine = os.path.join(prefix, "lib", "libonnxruntime.so.1")
    licences = os.path.join(prefix, "share", "vistrel", "licenses")
    for needed in (library, engine, licences):
        if not os.path.exists(needed):
            fail(f"{needed} is missing (is {prefix} an installed tree of version {version}?)")

    files = []  # (name in the wheel, bytes, unix mode)
    modules = os.path.join(PACKAGE, "vistrel")
    for name in sorted(os.listdir(modules)):
        if name.endswith(".py") or name == "py.typed":
            with open(os.path.join(modules, name), "rb") as f:
                files.append((f"vistrel/{name}", f.read(), 0o644))
    major = version.split(".")[0]
    for source, name in ((library, f"libvistrel.so.{major}"), (engine, "libonnxruntime.so.1")):
        with open(os.path.realpath(source), "rb") as f:
            files.append((f"vistrel/{name}", f.read(), 0o755))
    for name in sorted(os.listdir(licences)):
        with open(os.path.join(licences, name), "rb") as f:
            files.append((f"vistrel/licenses/{name}", f.read(), 0o644))

    info = f"vistrel-{version}.dist-info"
    wheel = f"Wheel-Version: 1.0\nGenerator: vistrel make-wheel\nRoot-Is-Purelib: false\nTag: {TAG}\n"
    with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
        files.append((f"{info}/LICENSE", f.read(), 0o644))
    files += [
        (f"{info}/METADATA", metadata(version).encode(), 0o644),
        (f"{info}/WHEEL", wheel.encode(), 0o644),
        (f"{info}/entry_points.txt", b"[console_scripts]\nvistrel = vistrel.__main__:main\n", 0o644),
        (f"{info}/top_level.txt", b"vistrel\n", 0o644),
    ]
    record = "\n".join([record_line(n, d) for n, d, _ in files] + [f"{info}/RECORD,,", ""])
    files.append((f"{info}/RECORD", record.encode(), 0o644))

    os.makedirs(out, exist_ok=True)
    path = os.path.join(out, f"vistrel-{version}-{TAG}.whl")
    partial = path + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as whl:
        for name, data, mode in files:
            entry = zipfile.ZipInfo(name, STAMP)
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            whl.writestr(entry, data)
    os.replace(partial, path)
    print(path)


if __name__ == "__main__":
    main()
