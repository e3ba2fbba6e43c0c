"""What the Python binding tests share: the C layout of the records, the sample clip's roll, and
the skip for a library without the face-state export."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
PACKAGE_DIR = os.path.join(ROOT, "bindings", "python")
if PACKAGE_DIR not in sys.path:
    sys.path.insert(0, PACKAGE_DIR)

import vistrel  # noqa: E402

SAMPLE_CAMERA = "vistrel sample camera"
CLIP_FRAMES = 180
MOVING_FRAMES = 150
PORTRAIT_TILT_LIMIT = 5  # degrees the head in the portrait is tilted by of its own


def c_layout():
    """{"FaceOpenData": (1064,), "FaceOpenData.points": (4, 840), ...} as the C compiler has it."""
    output = subprocess.run([os.environ["VISTREL_RECORD_LAYOUT"]], check=True,
                            capture_output=True, text=True).stdout
    layout = {}
    for line in output.splitlines():
        name, *numbers = line.split()
        layout[name] = tuple(int(n) for n in numbers if n != "size")
    return layout


def clip_roll(clip_frame):
    """Degrees the sample clip's portrait is turned by (counter-clockwise positive): -25 to +25
    and back over 150 moving frames, then 30 still frames."""
    if clip_frame >= MOVING_FRAMES:
        return 0.0
    t = clip_frame / (MOVING_FRAMES - 1)
    return -25.0 + 50.0 * (1.0 - abs(2.0 * t - 1.0))


def expected_state_roll(capture_time, rate=30):
    """The face state's roll for a frame captured at `capture_time`. The sample camera plays clip
    frame n mod 180 as its n-th frame since the session opened and stamps it with the stream
    time n / rate; tracked frames can be passed over on a busy machine, so the time, not the
    state's frame counter, tells which clip frame it was. The delivered image is mirrored,
    which turns the roll the other way."""
    return -clip_roll(round(capture_time * rate) % CLIP_FRAMES)


def require_face_state(test):
    """Skips `test` when the library lacks the face-state export."""
    if not hasattr(vistrel.load_library(), "SetFaceStateCallBackFunc"):
        test.skipTest("the library has no SetFaceStateCallBackFunc")


def run_python(args, env=None, timeout=60, cwd=None):
    """Runs Debian's interpreter (the one running the tests) on `args`."""
    return subprocess.run([sys.executable] + args, capture_output=True, text=True, env=env,
                          timeout=timeout, cwd=cwd)


def main():
    """Runs the calling module's tests; exit status 0 passed, 1 failed, 77 all skipped."""
    program = unittest.main(verbosity=2, exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        print("SKIPPED: " + "; ".join(sorted({reason for _, reason in result.skipped})))
        sys.exit(77)
    print(f"{result.testsRun - len(result.skipped)} passed, 0 failed, "
          f"{len(result.skipped)} skipped")
    sys.exit(0)
