"""vistrel: real-time face tracking from a webcam, through the library's C interface (ctypes).

    import vistrel
    print(vistrel.cameras())                 # [(0, 'Front Camera')]
    with vistrel.Session(camera=0) as session:
        session.wait(timeout=5)
        face, state = session.latest(), session.latest_state()

Set VISTREL_LIBRARY to the shared library's path when it is neither beside this package nor
where the system finds it; VISTREL_CAMERA=sample (set before the library loads) gives a built-in
camera that plays a moving portrait.
"""
from ._library import VistrelError, load_library
from .cameras import camera_count, cameras, parse_camera_list
from .records import (ARKIT_NAMES, BLENDSHAPE_NAMES, CALIBRATION_CALIBRATED,
                      CALIBRATION_CALIBRATING, CALIBRATION_PRIOR, CENTRE_POINT,
                      FACE_STATE_VERSION, POINT_COUNT, FaceData, FaceState)
from .session import Image, ImageQueue, Session

__version__ = "1.1.0"

__all__ = [
    "ARKIT_NAMES", "BLENDSHAPE_NAMES", "CALIBRATION_CALIBRATED", "CALIBRATION_CALIBRATING",
    "CALIBRATION_PRIOR", "CENTRE_POINT", "FACE_STATE_VERSION", "POINT_COUNT", "FaceData",
    "FaceState", "Image", "ImageQueue", "Session", "VistrelError", "camera_count", "cameras",
    "load_library", "parse_camera_list", "__version__",
]
