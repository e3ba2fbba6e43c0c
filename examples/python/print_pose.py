#!/usr/bin/env python3
"""Prints the head pose and the blinks ten times a second until Ctrl-C (or --seconds).

    python3 examples/python/print_pose.py [--camera N] [--seconds S]

Try it without a webcam: VISTREL_CAMERA=sample python3 examples/python/print_pose.py
(with VISTREL_LIBRARY=build/lib/libvistrel.so when the library is not installed).
"""
import argparse
import os
import sys
import time

try:
    import vistrel
except ImportError:  # run from a source tree: the package is in bindings/python
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                    "..", "..", "bindings", "python"))
    import vistrel

PERIOD = 0.1  # seconds between lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--camera", type=int, default=0, help="camera index (default 0)")
    parser.add_argument("--seconds", type=float, default=0, help="stop after this long")
    args = parser.parse_args()

    with vistrel.Session(camera=args.camera) as session:
        if not session.supports_face_state:
            sys.exit("this vistrel library has no head pose (SetFaceStateCallBackFunc)")
        start = next_line = time.monotonic()
        try:
            while not args.seconds or time.monotonic() - start < args.seconds:
                state = session.latest_state()
                if state is None or not state.has_face:
                    print("no face", flush=True)
                else:
                    print(f"yaw {state.yaw:6.1f}  pitch {state.pitch:6.1f}  roll {state.roll:6.1f}"
                          f"  blink left {state.blendshapes['eyeBlinkLeft']:.2f}"
                          f" right {state.blendshapes['eyeBlinkRight']:.2f}", flush=True)
                next_line += PERIOD  # a fixed beat, so slow prints do not stretch it
                time.sleep(max(0.0, next_line - time.monotonic()))
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
