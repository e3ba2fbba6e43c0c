"""A session whose options the library's Init takes: fps=10 on the sample camera's 30 frames a
second tracks every third camera frame. A process of its own, as Init takes options once."""
import unittest

import binding_test_support as support
import vistrel
from test_session import collect_for


class SessionOptions(unittest.TestCase):
    def test_a_tracking_rate_tracks_every_third_camera_frame(self):
        support.require_face_state(self)
        with vistrel.Session(0, 0, 640, options="detect=lost fps=10") as session:
            _, states = collect_for(session, 2.0)
        # Capture times are the camera's n / 30 s: consecutive tracked frames are 0.1 s apart (frame 0
        # is the state before the first result).
        steps = sorted(states[f + 1].capture_time - s.capture_time
                       for f, s in states.items() if f > 0 and f + 1 in states)
        self.assertGreaterEqual(len(steps), 5, "pairs of consecutive tracked frames")
        self.assertGreater(steps[0], 0.0999)
        self.assertAlmostEqual(steps[len(steps) // 2], 0.1, places=6)


if __name__ == "__main__":
    support.main()
