"""Packs the Unity package (UPM tarball) com.vistrel.tracker-<version>.tgz.

Usage: /usr/bin/python3 scripts/unity-package.py LINUX_PREFIX WINDOWS_DIR OUT_DIR
  LINUX_PREFIX: an installed Linux tree (cmake --install): lib/libvistrel.so.<version>,
                lib/libonnxruntime.so.1, include/vistrel/version.h (the version),
                share/vistrel/licenses/
  WINDOWS_DIR:  the cross-build's folder (scripts/windows-build.sh): vistrel.dll,
                onnxruntime.dll, licenses/
Prints the tarball's path.

Inside, one folder `package/` as the Package Manager takes it from a tarball:
  package.json, README.md, LICENSE.md, CHANGELOG.md
  Runtime/Vistrel.Runtime.asmdef, Runtime/Vistrel.cs
  Runtime/Plugins/x86_64/vistrel.dll, onnxruntime.dll (Windows), libvistrel.so,
                         libonnxruntime.so (Linux)
  Samples~/HeadAndFace/VistrelFaceDriver.cs   (imported on request from the Package Manager)
  Licenses~/                                   (the third-party licences; not imported)
A package from a tarball is read-only to Unity, which ignores any asset without a .meta file,
so every file and folder outside the ~ folders gets one, with a GUID derived from its path (the
same in every build) and, for the plugins, the platforms each one is for.
The Linux library names ONNX Runtime as libonnxruntime.so.1, a name Unity does not take as a
plugin (so a player build would leave it out); the package's copy names libonnxruntime.so,
the file beside it, and finds it there through its RUNPATH $ORIGIN.
"""
import gzip
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = "com.vistrel.tracker"
STAMP = 1767225600  # 2026-01-01: the same inputs make the same tarball

META_TAIL = "  userData: \n  assetBundleName: \n  assetBundleVariant: \n"


def fail(message):
    sys.exit(f"unity-package: {message}")


def guid(path):
    return hashlib.md5(f"{NAME}/{path}".encode()).hexdigest()


def meta(path, importer):
    return f"fileFormatVersion: 2\nguid: {guid(path)}\n{importer}"


def folder_meta(path):
    return meta(path, "folderAsset: yes\nDefaultImporter:\n  externalObjects: {}\n" + META_TAIL)


def file_meta(path):
    if path.endswith(".cs"):
        importer = ("MonoImporter:\n  externalObjects: {}\n  serializedVersion: 2\n"
                    "  defaultReferences: []\n  executionOrder: 0\n  icon: {instanceID: 0}\n")
    elif path.endswith(".asmdef"):
        importer = "AssemblyDefinitionImporter:\n  externalObjects: {}\n"
    else:
        importer = "TextScriptImporter:\n  externalObjects: {}\n"
    return meta(path, importer + META_TAIL)


def plugin_meta(path, os_name):
    """A native plugin for the Editor and the 64-bit player of one platform only."""
    linux = os_name == "Linux"

    def platform(first, enabled, settings):
        lines = "".join(f"        {k}: {v}\n" for k, v in settings)
        return (f"  - first:\n      {first}\n    second:\n      enabled: {enabled}\n"
                f"      settings:{' {}' if not settings else ''}\n{lines}")
    excludes = [("Exclude Editor", 0), ("Exclude Linux64", 0 if linux else 1),
                ("Exclude OSXUniversal", 1), ("Exclude Win", 1), ("Exclude Win64", 1 if linux else 0)]
    body = ("PluginImporter:\n  externalObjects: {}\n  serializedVersion: 2\n  iconMap: {}\n"
            "  executionOrder: {}\n  defineConstraints: []\n  isPreloaded: 0\n  isOverridable: 0\n"
            "  isExplicitlyReferenced: 0\n  validateReferences: 1\n  platformData:\n"
            + platform(": Any", 0, excludes)
            + platform("Any: ", 0, [])
            + platform("Editor: Editor", 1, [("CPU", "x86_64"), ("DefaultValueInitialized", "true"),
                                              ("OS", os_name)])
            + platform("Standalone: Linux64", 1 if linux else 0, [("CPU", "x86_64" if linux else "None")])
            + platform("Standalone: Win64", 0 if linux else 1, [("CPU", "None" if linux else "x86_64")])
            + platform("Standalone: OSXUniversal", 0, [("CPU", "None")])
            + META_TAIL)
    return meta(path, body)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def manifest(version):
    return json.dumps({
        "name": NAME,
        "version": version,
        "displayName": "vistrel face tracking",
        "description": "Real-time face tracking from a webcam: head pose, ARKit-named expression "
                       "coefficients and gaze for avatars, through the vistrel native library "
                       "(Windows x86_64, Linux x86_64).",
        "unity": "2019.4",
        "license": "MIT",
        "keywords": ["face tracking", "webcam", "avatar", "blendshapes", "ARKit"],
        "author": {"name": "The vistrel developers"},
        "samples": [{
            "displayName": "Head and face",
            "description": "A MonoBehaviour that turns a transform with the tracked head and drives a "
                           "SkinnedMeshRenderer's blend shapes by their ARKit names.",
            "path": "Samples~/HeadAndFace",
        }],
    }, indent=2) + "\n"


ASMDEF = json.dumps({
    "name": "Vistrel.Runtime",
    "rootNamespace": "Vistrel",
    "references": [],
    "includePlatforms": [],
    "excludePlatforms": [],
    "allowUnsafeCode": False,
    "overrideReferences": False,
    "precompiledReferences": [],
    "autoReferenced": True,
    "defineConstraints": [],
    "versionDefines": [],
    "noEngineReferences": False,
}, indent=2) + "\n"


def linux_library(prefix, version, work):
    """The library as the package carries it: the installed one, naming libonnxruntime.so."""
    source = os.path.join(prefix, "lib", f"libvistrel.so.{version}")
    copy = os.path.join(work, "libvistrel.so")
    shutil.copyfile(source, copy)
    subprocess.run(["patchelf", "--replace-needed", "libonnxruntime.so.1", "libonnxruntime.so", copy],
                   check=True)
    needed = subprocess.run(["readelf", "-d", copy], check=True, capture_output=True, text=True).stdout
    if "[libonnxruntime.so]" not in needed or "[$ORIGIN]" not in needed:
        fail(f"the package's libvistrel.so does not name libonnxruntime.so beside it:\n{needed}")
    return read(copy)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip())
    prefix, windows, out = sys.argv[1:]
    header = read(os.path.join(prefix, "include", "vistrel", "version.h")).decode()
    version = re.search(r'#define VISTREL_VERSION "([^"]+)"', header).group(1)
    for needed in (os.path.join(prefix, "lib", f"libvistrel.so.{version}"),
                   os.path.join(prefix, "lib", "libonnxruntime.so.1"),
                   os.path.join(windows, "vistrel.dll"), os.path.join(windows, "onnxruntime.dll")):
        if not os.path.isfile(needed):
            fail(f"{needed} is missing")
    here = os.path.join(ROOT, "bindings", "unity")
    plugins = "Runtime/Plugins/x86_64"
    with tempfile.TemporaryDirectory() as work:
        files = {  # path in the package -> bytes
            "package.json": manifest(version).encode(),
            "README.md": read(os.path.join(here, "README.md")),
            "LICENSE.md": read(os.path.join(ROOT, "LICENSE")),
            "CHANGELOG.md": read(os.path.join(ROOT, "CHANGELOG.md")),
            "Runtime/Vistrel.Runtime.asmdef": ASMDEF.encode(),
            "Runtime/Vistrel.cs": read(os.path.join(ROOT, "bindings", "csharp", "Vistrel.cs")),
            f"{plugins}/vistrel.dll": read(os.path.join(windows, "vistrel.dll")),
            f"{plugins}/onnxruntime.dll": read(os.path.join(windows, "onnxruntime.dll")),
            f"{plugins}/libvistrel.so": linux_library(prefix, version, work),
            f"{plugins}/libonnxruntime.so": read(os.path.join(prefix, "lib", "libonnxruntime.so.1")),
            "Samples~/HeadAndFace/VistrelFaceDriver.cs":
                read(os.path.join(here, "Samples~", "HeadAndFace", "VistrelFaceDriver.cs")),
        }
        licences = {}
        for folder in (os.path.join(prefix, "share", "vistrel", "licenses"), os.path.join(windows, "licenses")):
            for name in sorted(os.listdir(folder)):
                if name != "vistrel-LICENSE":
                    licences[f"Licenses~/{name}"] = read(os.path.join(folder, name))
        files.update(licences)
        metas = {}
        for path in files:
            if "~" in path.split("/")[0]:
                continue  # Unity does not import the ~ folders
            parts = path.split("/")
            for depth in range(1, len(parts)):
                metas[f"{'/'.join(parts[:depth])}.meta"] = folder_meta("/".join(parts[:depth]))
            if path.startswith(plugins):
                metas[f"{path}.meta"] = plugin_meta(path, "Linux" if path.endswith(".so") else "Windows")
            else:
                metas[f"{path}.meta"] = file_meta(path)
        files.update({k: v.encode() for k, v in metas.items()})

        os.makedirs(out, exist_ok=True)
        tarball = os.path.join(out, f"{NAME}-{version}.tgz")
        partial = tarball + ".partial"
        with gzip.GzipFile(partial, "wb", mtime=STAMP) as packed, \
                tarfile.open(fileobj=packed, mode="w", format=tarfile.USTAR_FORMAT) as tar:
            for path in sorted(files):
                info = tarfile.TarInfo(f"package/{path}")
                info.size, info.mtime = len(files[path]), STAMP
                info.mode = 0o755 if path.endswith((".so", ".dll")) else 0o644
                tar.addfile(info, io.BytesIO(files[path]))
        os.replace(partial, tarball)
    print(tarball)


if __name__ == "__main__":
    main()
