"""Finding and loading the shared library, and the prototypes of its exports.

The library is looked for, in this order: the path in VISTREL_LIBRARY (a file, or a folder
holding it), beside this package (in its folder, then the folder above), then wherever the
system's loader finds it. It is loaded once per process. The built-in sample camera is chosen
when the library loads, so VISTREL_CAMERA=sample must be in the environment before the first
call that needs the library.
"""
import ctypes
import ctypes.util
import os
import sys
import threading


class VistrelError(Exception):
    """The library could not be found, or refused a request; `code` is its result code."""

    def __init__(self, message, code=None):
        super().__init__(message)
        self.code = code


if sys.platform == "win32":
    FILE_NAMES = ("vistrel.dll",)
elif sys.platform == "darwin":
    FILE_NAMES = ("libvistrel.dylib",)
else:
    FILE_NAMES = ("libvistrel.so.1", "libvistrel.so")

# The library's callbacks use the C calling convention (the only one on 64-bit Windows). The
# pointers arrive as plain addresses: the callbacks only copy the bytes behind them.
FaceImgDataCallBack = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_int)  # const unsigned char* image
FaceOpenDataCallBack = ctypes.CFUNCTYPE(None, ctypes.c_void_p)  # const FaceOpenData*
FaceStateCallBack = ctypes.CFUNCTYPE(None, ctypes.c_void_p)  # const VistrelFaceState*

_PROTOTYPES = {
    "Init": (None, [ctypes.c_char_p]),
    "OpenFaceCap": (ctypes.c_int, [ctypes.c_int, ctypes.c_int, ctypes.c_int]),
    "Close": (None, []),
    "GetCameras": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]),
    "GetCamerasCount": (ctypes.c_int, []),
    "SetFaceImgDataCallBackFunc": (None, [FaceImgDataCallBack]),
    "SetFaceOpenDataCallBackFunc": (None, [FaceOpenDataCallBack]),
    "SetFaceStateCallBackFunc": (None, [FaceStateCallBack]),
    "CreateImgWindow": (ctypes.c_bool, [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_int, ctypes.c_int, ctypes.c_bool]),
    "ImshowImg": (None, []),
    "CloseImgWindow": (None, []),
    "CalibrateFaceState": (ctypes.c_int, []),
}
# Exports that an older library may lack.
OPTIONAL_EXPORTS = {"SetFaceStateCallBackFunc", "CalibrateFaceState"}

_lock = threading.Lock()
_loaded = None


def candidates(environ=None, package_dir=None):
    """The places tried, in order: (description, path or name for the loader)."""
    environ = os.environ if environ is None else environ
    package_dir = package_dir or os.path.dirname(os.path.abspath(__file__))
    found = []
    override = environ.get("VISTREL_LIBRARY")
    if override:
        if os.path.isdir(override):
            found += [("VISTREL_LIBRARY", os.path.join(override, n)) for n in FILE_NAMES]
        else:
            found.append(("VISTREL_LIBRARY", override))
        return found  # an explicit choice is never silently replaced by another library
    for folder in (package_dir, os.path.dirname(package_dir)):
        found += [("beside the package", os.path.join(folder, n)) for n in FILE_NAMES]
    system = ctypes.util.find_library("vistrel")
    if system:
        found.append(("system", system))
    found += [("system", n) for n in FILE_NAMES]
    return found


def _declare(lib):
    for name, (restype, argtypes) in _PROTOTYPES.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            if name in OPTIONAL_EXPORTS:
                continue
            raise VistrelError(f"{lib._name} has no export {name}")
        function.restype = restype
        function.argtypes = argtypes
    return lib


def load_library(path=None):
    """Loads the library once (from `path` when given) and returns the ctypes handle."""
    global _loaded
    with _lock:
        if _loaded is not None:
            return _loaded
        tried = []
        places = [("argument", path)] if path else candidates()
        for where, place in places:
            if os.path.isabs(place) and not os.path.exists(place):
                tried.append(f"{place} ({where}): missing")
                continue
            try:
                lib = ctypes.CDLL(place)
            except OSError as error:
                tried.append(f"{place} ({where}): {error}")
                continue
            _loaded = _declare(lib)
            return _loaded
        raise VistrelError("the vistrel library was not found; set VISTREL_LIBRARY to its path. "
                           "Tried: " + "; ".join(tried))


def has_export(name):
    return hasattr(load_library(), name)
