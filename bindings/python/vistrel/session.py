"""A tracking session as a context manager.

The library calls back on its own threads until Close has returned. The callback objects it is
given are created once, here, and stay referenced for the life of the process, so the garbage
collector never frees one the library still calls. On the library's thread they only copy the
record's bytes under a lock; turning them into dataclasses happens in the caller's thread, in
latest() and latest_state(). The library drives one camera per process, so one Session can be
open at a time; one left open is closed when the interpreter exits.
"""
import atexit
import collections
import ctypes
import threading
import time
from dataclasses import dataclass
from typing import Any, Optional

from . import records
from ._library import (FaceImgDataCallBack, FaceOpenDataCallBack, FaceStateCallBack,
                       VistrelError, load_library)

OPEN_RESULTS = {
    1: "a session is already running",
    2: "the networks could not be loaded",
    3: "no camera with that index",
    4: "mode or output width out of range",
    5: "the session thread could not start",
    -1: "the camera could not be opened in that mode",
}

_gate = threading.Lock()  # guards _current across open and close
_current = None  # the open Session, which the callbacks feed


def _numpy_module(wanted):
    if wanted is False:
        return None
    try:
        import numpy
        return numpy
    except ImportError:
        if wanted:
            raise
        return None


@dataclass(frozen=True)
class Image:
    """One processed image: RGB rows top to bottom, upright, mirrored, face box drawn. `pixels`
    is a (height, width, 3) uint8 numpy array when numpy is used, else the raw bytes."""
    width: int
    height: int
    pixels: Any
    received: float  # time.monotonic() when it arrived


class ImageQueue:
    """The newest processed images, at most `limit`; when full, the oldest one is dropped."""

    def __init__(self, limit, numpy=None):
        if limit < 1:
            raise ValueError("an image queue holds at least one image")
        self._items = collections.deque(maxlen=limit)
        self._ready = threading.Condition()
        self._numpy = numpy
        self.dropped = 0

    def _put(self, width, height, raw):
        with self._ready:
            if len(self._items) == self._items.maxlen:
                self.dropped += 1
            self._items.append((width, height, raw, time.monotonic()))
            self._ready.notify_all()

    def get(self, timeout=None) -> Optional[Image]:
        """The oldest queued image, waiting up to `timeout` seconds; None when none came."""
        with self._ready:
            if not self._ready.wait_for(lambda: self._items, timeout):
                return None
            width, height, raw, received = self._items.popleft()
        pixels = raw
        if self._numpy is not None:
            pixels = self._numpy.frombuffer(raw, dtype=self._numpy.uint8).reshape(height, width, 3)
        return Image(width, height, pixels, received)

    def __len__(self):
        with self._ready:
            return len(self._items)


def _on_face_data(address):
    try:
        session = _current
        if session is not None and address:
            session._store_face_data(ctypes.string_at(address, records.FACE_OPEN_DATA_SIZE))
    except BaseException:  # nothing may unwind into the library's thread
        pass


def _on_face_state(address):
    try:
        session = _current
        if session is not None and address:
            raw = records.copy_face_state(address)
            if raw is not None:
                session._store_face_state(raw)
    except BaseException:
        pass


def _on_image(address, width, height, channels):
    try:
        session = _current
        if session is None or session.images is None or not address:
            return
        if channels != 3 or width <= 0 or height <= 0:
            return
        session.images._put(width, height, ctypes.string_at(address, width * height * 3))
    except BaseException:
        pass


# Referenced for the life of the process: the library may call them until Close returns.
_FACE_DATA_CALLBACK = FaceOpenDataCallBack(_on_face_data)
_FACE_STATE_CALLBACK = FaceStateCallBack(_on_face_state)
_IMAGE_CALLBACK = FaceImgDataCallBack(_on_image)


class Session:
    """Tracks camera `camera` (an index of cameras()) in `mode` 0 to 5 (640x480@30, @60,
    1280x720@30, @60, 1920x1080@30, @60), delivering images `width` pixels wide.

    `images`: keep up to that many processed images in `self.images` (0: none). `numpy`: True
    to require numpy for points and images, False to use lists and bytes, None to use numpy
    when it is installed. `options`: the library's Init text, e.g. "detect=lost fps=30" (see
    the README); like the networks it is taken once, by the first session of the process.
    """

    def __init__(self, camera=0, mode=0, width=640, *, images=0, numpy=None, options=None):
        self.camera, self.mode, self.width = camera, mode, width
        self.options = options
        self._numpy = _numpy_module(numpy)
        self.images = ImageQueue(images, self._numpy) if images else None
        self._lock = threading.Lock()
        self._arrived = threading.Condition(self._lock)
        self._face_data = None
        self._face_state = None
        self.records = 0  # face-data records received
        self.states = 0  # face-state records received
        self.supports_face_state = False
        self._open = False

    def open(self):
        global _current
        lib = load_library()
        with _gate:
            if self._open:
                return self
            if _current is not None:
                raise VistrelError("a vistrel Session is already open; close it first")
            lib.Init(self.options.encode("utf-8") if self.options else None)
            _current = self
            lib.SetFaceOpenDataCallBackFunc(_FACE_DATA_CALLBACK)
            self.supports_face_state = hasattr(lib, "SetFaceStateCallBackFunc")
            if self.supports_face_state:
                lib.SetFaceStateCallBackFunc(_FACE_STATE_CALLBACK)
            if self.images is not None:
                lib.SetFaceImgDataCallBackFunc(_IMAGE_CALLBACK)
            result = lib.OpenFaceCap(self.camera, self.mode, self.width)
            if result != 0:
                self._detach(lib)
                raise VistrelError(
                    f"OpenFaceCap({self.camera}, {self.mode}, {self.width}) gave {result}: "
                    + OPEN_RESULTS.get(result, "unknown result"), result)
            self._open = True
        return self

    def close(self):
        """Stops the session; returns once the library's threads have ended. No callback
        follows."""
        with _gate:
            if not self._open:
                return
            lib = load_library()
            lib.Close()
            self._detach(lib)
            self._open = False

    def _detach(self, lib):
        global _current
        try:
            lib.SetFaceOpenDataCallBackFunc(FaceOpenDataCallBack())  # null: no more calls
            if self.images is not None:  # once set, even to null, images are prepared
                lib.SetFaceImgDataCallBackFunc(FaceImgDataCallBack())
            if self.supports_face_state:
                lib.SetFaceStateCallBackFunc(FaceStateCallBack())
        finally:
            _current = None

    def calibrate(self):
        """Takes the user's neutral face anew: the next second of frames with a face becomes it,
        whatever it shows (latest_state().calibration says CALIBRATION_CALIBRATING meanwhile).
        Raises VistrelError when the session is not open or the library cannot calibrate."""
        lib = load_library()
        if not hasattr(lib, "CalibrateFaceState"):
            raise VistrelError("this vistrel library cannot calibrate (no CalibrateFaceState)")
        with _gate:
            result = lib.CalibrateFaceState() if self._open else 1
        if result != 0:
            raise VistrelError("calibration needs an open session", result)

    def __enter__(self):
        return self.open()

    def __exit__(self, *exc):
        self.close()
        return False

    @property
    def is_open(self):
        return self._open

    def _store_face_data(self, raw):
        with self._arrived:
            self._face_data = raw
            self.records += 1
            self._arrived.notify_all()

    def _store_face_state(self, raw):
        with self._arrived:
            self._face_state = raw
            self.states += 1
            self._arrived.notify_all()

    def latest(self) -> Optional[records.FaceData]:
        """The newest face-data record, or None before the first."""
        with self._lock:
            raw = self._face_data
        return None if raw is None else records.face_data_from_bytes(raw, self._numpy)

    def latest_state(self) -> Optional[records.FaceState]:
        """The newest face-state record, or None before the first (or with a library that has
        none)."""
        with self._lock:
            raw = self._face_state
        return None if raw is None else records.face_state_from_bytes(raw)

    def wait(self, count=1, timeout=None):
        """Waits until `count` more results have arrived; False on timeout. A result is a
        face-data record and, when the library sends one, the face state that follows it, so
        after a successful wait both latest() and latest_state() have it."""
        with self._arrived:
            counter = (lambda: self.states) if self.supports_face_state else (lambda: self.records)
            target = counter() + count
            return self._arrived.wait_for(lambda: counter() >= target, timeout)


@atexit.register
def _close_at_exit():
    # The library's threads must not call into an interpreter that is shutting down.
    session = _current
    if session is not None:
        session.close()
