// Tests of sessions on the library's sample camera: records, the face state against the clip,
// Dispose, the collector during a session, the Unity callback marks.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Runtime.InteropServices;
using System.Threading;
using Vistrel;

static class SampleClip
{
    // The built-in clip: 150 moving frames whose portrait turns from -25 to +25 degrees and back
    // (counter-clockwise positive), then 30 still frames. The sample camera plays frame n mod 180
    // as its n-th frame since the session opened and stamps it with the stream time n / rate,
    // which reaches the face state as its capture time; tracked frames can be passed over on a
    // busy machine, so the time, not the state's frame counter, tells which clip frame it was.
    public const int Frames = 180;
    const int MovingFrames = 150;
    const int Rate = 30;  // VistrelMode.Size640x480At30
    // The head in the portrait is tilted by a few degrees of its own.
    public const double PortraitTiltLimit = 5;

    public static double Roll(int clipFrame)
    {
        if (clipFrame >= MovingFrames) return 0;
        double t = (double)clipFrame / (MovingFrames - 1);
        return -25.0 + 50.0 * (1.0 - Math.Abs(2.0 * t - 1.0));
    }

    // The delivered image is mirrored, which turns the portrait's roll the other way.
    public static double ExpectedStateRoll(double captureTime)
    {
        return -Roll((int)(Math.Round(captureTime * Rate) % Frames));
    }
}

static partial class Program
{
    static VistrelSession OpenSample(LoopContext context, bool images = false, string options = null)
    {
        return VistrelSession.Open(0, VistrelMode.Size640x480At30, 640, context, images, options);
    }

    // What two seconds on the sample camera brought: the records polled every 5 ms, the face
    // states by frame, the events and the threads they ran on.
    sealed class SessionCapture
    {
        public readonly List<FaceOpenData> Records = new List<FaceOpenData>();
        public readonly Dictionary<uint, VistrelFaceState> States = new Dictionary<uint, VistrelFaceState>();
        public int DataEvents, StateEvents, ForeignThreads;
        public long RecordCount, StateCount, Images;
        public int ImageWidth, ImageHeight;
        public bool SupportsFaceState;
    }

    static SessionCapture RunSampleSession(string options = null)
    {
        var capture = new SessionCapture();
        using (var context = new LoopContext())
        {
            using (VistrelSession session = OpenSample(context, images: true, options: options))
            {
                capture.SupportsFaceState = session.SupportsFaceState;
                session.FaceDataReceived += d => {
                    if (Thread.CurrentThread.ManagedThreadId != context.ThreadId) ++capture.ForeignThreads;
                    ++capture.DataEvents;
                };
                session.FaceStateReceived += s => {
                    if (Thread.CurrentThread.ManagedThreadId != context.ThreadId) ++capture.ForeignThreads;
                    ++capture.StateEvents;
                };
                var clock = Stopwatch.StartNew();
                while (clock.ElapsedMilliseconds < 2000)
                {
                    capture.Records.Add(session.Latest);
                    VistrelFaceState s = session.LatestState;
                    if (s.Size != 0) capture.States[s.Frame] = s;
                    Thread.Sleep(5);
                }
                byte[] image = null;
                capture.Images = session.CopyLatestImage(ref image, out capture.ImageWidth, out capture.ImageHeight);
                capture.RecordCount = session.RecordCount;
                capture.StateCount = session.StateCount;
            }
        }  // the context's thread has run the events posted before Dispose and ended
        return capture;
    }

    // Records with a face and the nose at the image centre, images of the asked width, and the
    // events on the chosen context only.
    static void SessionDeliversRecords()
    {
        SessionCapture c = RunSampleSession();
        Check(c.Images > 0 && c.ImageWidth == 640 && c.ImageHeight == 480,
              c.Images + " images, the last " + c.ImageWidth + "x" + c.ImageHeight);
        Check(c.RecordCount > 60, c.RecordCount + " records in 2 s");
        Check(c.DataEvents > 10, c.DataEvents + " data events");
        Check(c.ForeignThreads == 0, c.ForeignThreads + " events outside the chosen context");
        List<FaceOpenData> faces = c.Records.Where(r => r.HasFace == 1).ToList();
        Check(faces.Count > 0.8 * c.Records.Count, faces.Count + " of " + c.Records.Count + " polls with a face");
        foreach (FaceOpenData r in faces)
        {
            Check(r.Updated == 1 && r.ImageWidth == 640 && r.ImageHeight == 480, "record header");
            Check(Math.Abs(r.Points[30].X - 320) < 1 && Math.Abs(r.Points[30].Y - 240) < 1,
                  "nose at the centre: " + r.Points[30].X + ", " + r.Points[30].Y);
        }
    }

    // Face states of this binding's size whose roll follows the clip's.
    static void SessionFollowsTheClipRoll()
    {
        SessionCapture c = RunSampleSession();
        if (!c.SupportsFaceState) throw new TestSkipped("the library has no SetFaceStateCallBackFunc");
        Check(c.StateCount > 60, c.StateCount + " states in 2 s");
        Check(c.StateEvents > 10, c.StateEvents + " state events");
        Check(c.ForeignThreads == 0, c.ForeignThreads + " events outside the chosen context");
        int stateSize = Marshal.SizeOf(typeof(VistrelFaceState));
        List<VistrelFaceState> tracked = c.States.Values.Where(s => s.HasFace == 1 && s.Frame > 10).ToList();
        Check(tracked.Count >= 20, tracked.Count + " tracked frames");
        foreach (VistrelFaceState s in tracked)
            Check(s.Size == stateSize && s.Version == VistrelFaceState.CurrentVersion,
                  "state size " + s.Size + " version " + s.Version);
        // The portrait's head is itself tilted a little, so the face's roll is the clip's plus a
        // constant: the median difference. Every frame must then be within 3 degrees.
        List<double> differences = tracked.Select(s => s.Roll - SampleClip.ExpectedStateRoll(s.CaptureTime))
                                          .OrderBy(d => d).ToList();
        double tilt = differences[differences.Count / 2];
        List<double> errors = differences.Select(d => Math.Abs(d - tilt)).ToList();
        int within = errors.Count(e => e < 3);
        Console.WriteLine("{0} frames: portrait tilt {1:F2} deg, roll error mean {2:F2} max {3:F2} deg, {4} within 3 deg",
                          tracked.Count, tilt, errors.Average(), errors.Max(), within);
        Check(Math.Abs(tilt) < SampleClip.PortraitTiltLimit, "the portrait's own tilt " + tilt);
        Check(errors.Average() < 1.5 && within >= 0.95 * tracked.Count, "the roll follows the clip");
    }

    // fps=10 on the sample camera's 30 frames a second: each tracked frame is the third camera
    // frame after the one before it, as the capture times (n / 30 s) of consecutive states say.
    static void SessionTracksAtTheOptionsRate()
    {
        SessionCapture c = RunSampleSession("detect=lost fps=10");
        if (!c.SupportsFaceState) throw new TestSkipped("the library has no SetFaceStateCallBackFunc");
        List<double> steps = c.States.Values.Where(s => s.Frame > 0 && c.States.ContainsKey(s.Frame + 1))
                                     .Select(s => c.States[s.Frame + 1].CaptureTime - s.CaptureTime)
                                     .OrderBy(d => d).ToList();
        Check(steps.Count >= 5, steps.Count + " pairs of consecutive tracked frames");
        Check(steps.First() > 0.0999, "the shortest step " + steps.First() + " s");
        Check(Math.Abs(steps[steps.Count / 2] - 0.1) < 1e-6, "the median step " + steps[steps.Count / 2] + " s");
    }

    // Calibrate: the next second of face frames becomes the neutral; refused once the session ended.
    static void CalibrateLearnsTheNextSecond()
    {
        using (var context = new LoopContext())
        {
            VistrelSession session = OpenSample(context);
            if (!session.SupportsFaceState)
            {
                session.Dispose();
                throw new TestSkipped("the library has no SetFaceStateCallBackFunc");
            }
            Check(WaitFor(() => session.LatestState.HasFace == 1, 5000), "a face before calibrating");
            session.Calibrate();
            var seen = new HashSet<uint>();
            WaitFor(() => {
                VistrelFaceState s = session.LatestState;
                if (s.HasFace == 1) seen.Add(s.Calibration);
                return seen.Contains(VistrelFaceState.CalibrationCalibrated);
            }, 5000);
            VistrelFaceState last = session.LatestState;
            session.Dispose();
            Check(seen.Contains(VistrelFaceState.CalibrationCalibrating), "calibrating after Calibrate");
            Check(seen.Contains(VistrelFaceState.CalibrationCalibrated), "calibrated a second later");
            Check(last.HasVersion2 && last.Arkit.JawOpen == last.Blendshapes.JawOpen,
                  "version 2's coefficients agree with version 1's");
            bool refused = false;
            try { session.Calibrate(); }
            catch (VistrelException) { refused = true; }
            Check(refused, "Calibrate after Dispose is refused");
        }
    }

    static void DisposeStopsCallbacks()
    {
        using (var context = new LoopContext())
        {
            int events = 0;
            VistrelSession session = OpenSample(context);
            session.FaceDataReceived += d => Interlocked.Increment(ref events);
            Check(WaitFor(() => session.RecordCount > 10 && Volatile.Read(ref events) > 0, 5000),
                  "records before Dispose");
            bool refused = false;
            try { VistrelSession.Open(0, VistrelMode.Size640x480At30, 640, context); }
            catch (InvalidOperationException) { refused = true; }
            Check(refused, "a second session is refused while one is open");

            session.Dispose();
            long records = session.RecordCount, states = session.StateCount;
            Thread.Sleep(100);
            int eventsAfter = Volatile.Read(ref events);
            Thread.Sleep(400);
            Check(session.RecordCount == records && session.StateCount == states,
                  "no record after Dispose: " + records + " then " + session.RecordCount);
            Check(Volatile.Read(ref events) == eventsAfter, "no event after Dispose");
            session.Dispose();  // twice is harmless

            using (VistrelSession again = OpenSample(context))
                Check(WaitFor(() => again.RecordCount > 10, 5000), "a new session after Dispose");
        }
    }

    // Collections while the library calls back: if a delegate handed to it were collectable,
    // the next call would jump into freed memory.
    static void CallbacksSurviveGarbageCollection()
    {
        using (var context = new LoopContext())
        using (VistrelSession session = OpenSample(context))
        {
            Check(WaitFor(() => session.RecordCount > 5, 5000), "records before the collection");
            for (int round = 0; round < 5; ++round)
            {
                var garbage = new List<byte[]>();
                for (int i = 0; i < 2000; ++i) garbage.Add(new byte[1024]);
                GC.Collect();
                GC.WaitForPendingFinalizers();
                GC.Collect();
                long records = session.RecordCount, states = session.StateCount;
                Check(WaitFor(() => session.RecordCount > records + 10, 2000),
                      "records after collection " + round);
                if (session.SupportsFaceState)
                    Check(WaitFor(() => session.StateCount > states + 10, 2000), "states after collection " + round);
            }
        }
    }

#if UNITY
    // IL2CPP calls back only into static methods carrying the attribute with their delegate type.
    static void UnityCallbacksAreMarked()
    {
        var expected = new Dictionary<string, Type> {
            { "OnFaceData", typeof(VistrelNative.FaceOpenDataCallBack) },
            { "OnFaceState", typeof(VistrelNative.FaceStateCallBack) },
            { "OnImage", typeof(VistrelNative.FaceImgDataCallBack) },
        };
        foreach (var entry in expected)
        {
            var method = typeof(VistrelSession).GetMethod(
                entry.Key, System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Static);
            Check(method != null, entry.Key + " is a static method");
            var marks = method.GetCustomAttributes(typeof(AOT.MonoPInvokeCallbackAttribute), false);
            Check(marks.Length == 1 && ((AOT.MonoPInvokeCallbackAttribute)marks[0]).Type == entry.Value,
                  entry.Key + " is marked for " + entry.Value.Name);
        }
    }
#endif
}
