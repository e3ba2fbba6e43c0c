"""The camera list."""
import ctypes
import json
from typing import List, Tuple

from ._library import load_library

_FIRST_BUFFER = 512


def parse_camera_list(document: str) -> List[Tuple[int, str]]:
    """[(index, name), ...] from a camera list document ("null" gives []). Raises ValueError
    on anything else."""
    value = json.loads(document)
    if value is None:
        return []
    if not isinstance(value, list):
        raise ValueError("the camera list is not an array")
    cameras = []
    for entry in value:
        if not isinstance(entry, dict):
            raise ValueError(f"camera entry {entry!r} is not an object")
        index, name = entry.get("camera_index"), entry.get("camera_name")
        if not isinstance(index, int) or isinstance(index, bool) or not isinstance(name, str):
            raise ValueError(f"camera entry {entry!r} lacks camera_index or camera_name")
        cameras.append((index, name))
    return cameras


def cameras() -> List[Tuple[int, str]]:
    """The usable cameras as [(index, name), ...]; empty when there is none. Asks the library
    for the buffer size the list needs, so long names are never cut."""
    lib = load_library()
    capacity = _FIRST_BUFFER
    for _ in range(4):  # a camera plugged in between two calls can make the list longer
        buffer = ctypes.create_string_buffer(capacity)
        length = ctypes.c_int(capacity)
        count = lib.GetCameras(buffer, ctypes.byref(length))
        if count >= 0 and 0 <= length.value <= capacity:
            return parse_camera_list(buffer.raw[:length.value].decode("ascii"))
        if length.value <= capacity:
            break  # no camera, or the devices cannot be listed
        capacity = length.value
    return []


def camera_count() -> int:
    """The number of usable cameras, or -1 when there is no video device at all."""
    return load_library().GetCamerasCount()
