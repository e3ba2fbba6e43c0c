"""Sessions on the library's sample camera: records, face states that follow the clip, images,
thread-safe reads, close, and the garbage collector during a session."""
import gc
import threading
import time
import unittest

import binding_test_support as support
import vistrel


def collect_for(session, seconds):
    """Polls the session for `seconds`: (face-data records, {frame: face state})."""
    faces, states = [], {}
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        face, state = session.latest(), session.latest_state()
        if face is not None:
            faces.append(face)
        if state is not None:
            states[state.frame] = state
        time.sleep(0.005)
    return faces, states


class SampleSession(unittest.TestCase):
    def test_two_seconds_of_records_and_images(self):
        with vistrel.Session(0, 0, 640, images=3) as session:
            faces, _ = collect_for(session, 2.0)
            image = session.images.get(timeout=1)
            self.assertGreater(session.records, 60)
            self.assertLessEqual(len(session.images), 3)
            self.assertGreater(session.images.dropped, 0, "the queue keeps only the newest")
        self.assertEqual((image.width, image.height, image.pixels.shape), (640, 480, (480, 640, 3)))
        with_face = [f for f in faces if f.has_face]
        self.assertGreater(len(with_face), 0.8 * len(faces))
        for face in with_face:
            self.assertTrue(face.updated)
            self.assertEqual((face.image_width, face.image_height), (640, 480))
            self.assertEqual(face.points.shape, (70, 3))
            nose = face.points[vistrel.CENTRE_POINT]
            self.assertLess(abs(nose[0] - 320) + abs(nose[1] - 240), 2, "the nose at the centre")

    def test_the_face_state_follows_the_clip_roll(self):
        support.require_face_state(self)
        with vistrel.Session(0, 0, 640) as session:
            self.assertTrue(session.supports_face_state)
            _, states = collect_for(session, 2.0)
            self.assertGreater(session.states, 60)
        tracked = [s for frame, s in sorted(states.items()) if s.has_face and frame > 10]
        self.assertGreaterEqual(len(tracked), 20)
        for state in tracked:
            self.assertEqual((state.size, state.version), (400, vistrel.FACE_STATE_VERSION))
        # The portrait's head is itself tilted a little, so the face's roll is the clip's plus a
        # constant: the median difference. Every frame must then be within 3 degrees.
        differences = sorted(s.roll - support.expected_state_roll(s.capture_time) for s in tracked)
        tilt = differences[len(differences) // 2]
        errors = [abs(d - tilt) for d in differences]
        within = sum(e < 3 for e in errors)
        print(f"{len(tracked)} frames: portrait tilt {tilt:.2f} deg, roll error mean "
              f"{sum(errors) / len(errors):.2f} max {max(errors):.2f} deg, {within} within 3 deg")
        self.assertLess(abs(tilt), support.PORTRAIT_TILT_LIMIT, "the portrait's own tilt")
        self.assertLess(sum(errors) / len(errors), 1.5)
        self.assertGreaterEqual(within, 0.95 * len(tracked))

    def test_calibrate_takes_the_next_second_as_the_neutral(self):
        support.require_face_state(self)
        session = vistrel.Session(0, 0, 640)
        with self.assertRaises(vistrel.VistrelError):
            session.calibrate()  # not open yet
        with session:
            self.assertTrue(session.wait(count=10, timeout=10))
            session.calibrate()
            seen = set()
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline and vistrel.CALIBRATION_CALIBRATED not in seen:
                session.wait(timeout=1)
                state = session.latest_state()
                if state.has_face:
                    seen.add(state.calibration)
                    self.assertEqual(len(state.arkit), 52)
                    self.assertEqual(state.arkit["jawOpen"], state.blendshapes["jawOpen"])
        self.assertIn(vistrel.CALIBRATION_CALIBRATING, seen)
        self.assertIn(vistrel.CALIBRATION_CALIBRATED, seen)
        with self.assertRaises(vistrel.VistrelError):
            session.calibrate()  # closed again

    def test_plain_lists_without_numpy(self):
        with vistrel.Session(numpy=False, images=1) as session:
            self.assertTrue(session.wait(count=5, timeout=10))
            face = session.latest()
            image = session.images.get(timeout=5)
        self.assertIsInstance(face.points, list)
        self.assertEqual(len(face.points), 70)
        self.assertIsInstance(face.points[0], tuple)
        self.assertEqual(len(image.pixels), 640 * 480 * 3)

    def test_latest_is_safe_from_many_threads(self):
        failures = []

        def reader(session, stop):
            while not stop.is_set():
                try:
                    face, state = session.latest(), session.latest_state()
                    if face is not None and face.updated:
                        assert (face.image_width, face.image_height) == (640, 480)
                    if state is not None:
                        assert state.size == 400
                except BaseException as error:  # reported by the test's thread
                    failures.append(error)
                    return

        stop = threading.Event()
        with vistrel.Session() as session:
            readers = [threading.Thread(target=reader, args=(session, stop)) for _ in range(4)]
            for thread in readers:
                thread.start()
            self.assertTrue(session.wait(count=60, timeout=10))
            stop.set()
            for thread in readers:
                thread.join()
        self.assertEqual(failures, [])

    def test_close_stops_the_callbacks(self):
        session = vistrel.Session(images=2)
        with session:
            self.assertTrue(session.wait(count=10, timeout=10))
            with self.assertRaises(vistrel.VistrelError):
                vistrel.Session().open()  # one session at a time
        records, states = session.records, session.states
        time.sleep(0.5)
        self.assertEqual((session.records, session.states), (records, states))
        self.assertFalse(session.is_open)
        session.close()  # twice is harmless
        with vistrel.Session() as again:
            self.assertTrue(again.wait(count=10, timeout=10), "a new session after close")

    def test_leaving_by_an_exception_closes(self):
        with self.assertRaises(KeyError):
            with vistrel.Session() as session:
                session.wait(count=3, timeout=10)
                raise KeyError("host failure")
        self.assertFalse(session.is_open)
        records = session.records
        time.sleep(0.3)
        self.assertEqual(session.records, records)

    def test_callbacks_survive_garbage_collection(self):
        with vistrel.Session() as session:
            self.assertTrue(session.wait(count=5, timeout=10))
            for _ in range(5):
                garbage = [bytearray(1024) for _ in range(2000)]
                del garbage
                gc.collect()
                self.assertTrue(session.wait(count=10, timeout=2), "records after a collection")


if __name__ == "__main__":
    support.main()
