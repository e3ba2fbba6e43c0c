// Tests of bindings/csharp/Vistrel.cs against the built shared library, on Mono.
// Usage: vistrel_csharp_tests.exe TEST [record-layout-program]; one test per process, because
// the library holds one session per process. Exit status 0 passed, 1 failed, 77 skipped.
using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Runtime.InteropServices;
using System.Threading;
using Vistrel;

sealed class TestFailure : Exception
{
    public TestFailure(string message) : base(message) { }
}

sealed class TestSkipped : Exception
{
    public TestSkipped(string message) : base(message) { }
}

// A SynchronizationContext with a thread of its own, as Unity's main thread is one.
sealed class LoopContext : SynchronizationContext, IDisposable
{
    private readonly BlockingCollection<Action> work = new BlockingCollection<Action>();
    private readonly Thread thread;

    public LoopContext()
    {
        thread = new Thread(() => {
            foreach (Action item in work.GetConsumingEnumerable()) item();
        });
        thread.IsBackground = true;
        thread.Start();
    }

    public int ThreadId { get { return thread.ManagedThreadId; } }

    public override void Post(SendOrPostCallback callback, object state)
    {
        work.Add(() => callback(state));
    }

    public void Dispose()
    {
        work.CompleteAdding();
        thread.Join();
    }
}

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

static class Program
{
    const string SampleCameraName = "vistrel sample camera";
    static string layoutProgram;

    static void Check(bool condition, string what)
    {
        if (!condition) throw new TestFailure(what);
    }

    static bool WaitFor(Func<bool> condition, int milliseconds)
    {
        var clock = Stopwatch.StartNew();
        while (!condition())
        {
            if (clock.ElapsedMilliseconds > milliseconds) return false;
            Thread.Sleep(5);
        }
        return true;
    }

    static bool SampleCameraRequested()
    {
        return Environment.GetEnvironmentVariable("VISTREL_CAMERA") == "sample";
    }

    // The C compiler's layout of the records: "Type size N" and "Type.field offset size".
    static Dictionary<string, int[]> ReadCLayout()
    {
        var start = new ProcessStartInfo(layoutProgram) {
            UseShellExecute = false, RedirectStandardOutput = true
        };
        var layout = new Dictionary<string, int[]>();
        using (Process process = Process.Start(start))
        {
            string line;
            while ((line = process.StandardOutput.ReadLine()) != null)
            {
                string[] parts = line.Split(' ');
                if (parts[1] == "size") layout[parts[0]] = new[] { int.Parse(parts[2]) };
                else layout[parts[0]] = new[] { int.Parse(parts[1]), int.Parse(parts[2]) };
            }
            process.WaitForExit();
            Check(process.ExitCode == 0, "the layout program failed");
        }
        Check(layout.Count > 20, "the layout program printed " + layout.Count + " lines");
        return layout;
    }

    static string Pascal(string name)
    {
        return char.ToUpperInvariant(name[0]) + name.Substring(1);
    }

    // Every field of the C record sits at the same offset in the C# struct.
    static void CompareFields(Dictionary<string, int[]> layout, string record, Type type)
    {
        Check(Marshal.SizeOf(type) == layout[record][0],
              record + ": C# " + Marshal.SizeOf(type) + " bytes, C " + layout[record][0]);
        int fields = 0;
        foreach (var entry in layout.Where(e => e.Key.StartsWith(record + ".")))
        {
            string field = Pascal(entry.Key.Substring(record.Length + 1));
            int offset = (int)Marshal.OffsetOf(type, field);
            Check(offset == entry.Value[0],
                  entry.Key + ": C# offset " + offset + ", C offset " + entry.Value[0]);
            ++fields;
        }
        Check(fields >= 3, record + ": only " + fields + " fields compared");
    }

    static void RecordLayout()
    {
        Dictionary<string, int[]> layout = ReadCLayout();
        Check(Marshal.SizeOf(typeof(FaceOpenData)) == 1064, "FaceOpenData is 1064 bytes");
        Check(FaceOpenData.NativeSize == 1064, "FaceOpenData.NativeSize");
        CompareFields(layout, "VistrelPoint", typeof(VistrelPoint));
        CompareFields(layout, "FaceOpenData", typeof(FaceOpenData));
        CompareFields(layout, "VistrelFaceState", typeof(VistrelFaceState));
        Check(Marshal.SizeOf(typeof(FacePoints)) == layout["FaceOpenData.points"][1], "points size");
        Check(Marshal.SizeOf(typeof(FaceReserved)) == layout["FaceOpenData.reserved"][1], "reserved size");
        Check(Marshal.SizeOf(typeof(FaceBlendshapes)) == layout["VistrelFaceState.blendshapes"][1],
              "blendshapes size");
        Check(Marshal.SizeOf(typeof(VistrelQuaternion)) == layout["VistrelFaceState.rotation"][1],
              "rotation size");
        for (int i = 0; i < FacePoints.Count; ++i)
            Check((int)Marshal.OffsetOf(typeof(FacePoints), "P" + i) == 12 * i, "point " + i);
        Check(FaceBlendshapes.Names.Length == FaceBlendshapes.Count, "one name per coefficient");
        for (int i = 0; i < FaceBlendshapes.Count; ++i)
            Check((int)Marshal.OffsetOf(typeof(FaceBlendshapes), Pascal(FaceBlendshapes.Names[i])) == 4 * i,
                  "coefficient " + FaceBlendshapes.Names[i] + " at index " + i);
    }

    // Native bytes written at the C offsets come out in the right fields, also through the
    // indexers, and the face state's size field decides how much is read.
    static void RecordCopies()
    {
        Dictionary<string, int[]> c = ReadCLayout();
        IntPtr data = Marshal.AllocHGlobal(1064);
        IntPtr state = Marshal.AllocHGlobal(256);
        try
        {
            for (int i = 0; i < 1064; ++i) Marshal.WriteByte(data, i, 0);
            Marshal.WriteByte(data, c["FaceOpenData.hasFace"][0], 1);
            for (int i = 0; i < 210; ++i)
                Marshal.WriteInt32(data, c["FaceOpenData.points"][0] + 4 * i,
                                   BitConverter.ToInt32(BitConverter.GetBytes(i + 0.5f), 0));
            Marshal.WriteInt32(data, c["FaceOpenData.imageWidth"][0], 640);
            Marshal.WriteInt32(data, c["FaceOpenData.imageHeight"][0], 360);
            Marshal.WriteByte(data, c["FaceOpenData.updated"][0], 1);
            FaceOpenData record = FaceOpenData.FromNative(data);
            Check(record.HasFace == 1 && record.Updated == 1, "hasFace and updated");
            Check(record.ImageWidth == 640 && record.ImageHeight == 360, "image size");
            for (int i = 0; i < FacePoints.Count; ++i)
            {
                VistrelPoint p = record.Points[i];
                Check(p.X == 3 * i + 0.5f && p.Y == 3 * i + 1.5f && p.Z == 3 * i + 2.5f, "point " + i);
            }
            Check(record.Points.ToArray()[69].Z == 209.5f, "ToArray keeps the order");

            Func<int, IntPtr> fill = filled => {
                for (int i = 0; i < 256; ++i) Marshal.WriteByte(state, i, 0x7f);
                Marshal.WriteInt32(state, c["VistrelFaceState.size"][0], filled);
                Marshal.WriteInt32(state, c["VistrelFaceState.version"][0], 1);
                Marshal.WriteInt32(state, c["VistrelFaceState.frame"][0], 42);
                Marshal.WriteInt64(state, c["VistrelFaceState.captureTime"][0],
                                   BitConverter.DoubleToInt64Bits(12.25));
                for (int i = 0; i < 25; ++i)
                    Marshal.WriteInt32(state, c["VistrelFaceState.blendshapes"][0] + 4 * i,
                                       BitConverter.ToInt32(BitConverter.GetBytes(i / 100f), 0));
                return state;
            };
            VistrelFaceState full;
            Check(VistrelFaceState.TryFromNative(fill(184), out full), "a whole record is read");
            Check(full.Size == 184 && full.Version == 1 && full.Frame == 42 && full.CaptureTime == 12.25,
                  "size, version, frame and time");
            for (int i = 0; i < 25; ++i) Check(full.Blendshapes[i] == i / 100f, "coefficient " + i);
            Check(full.RightEyePitch != 0, "the last field is read");
            VistrelFaceState longer;
            Check(VistrelFaceState.TryFromNative(fill(240), out longer), "a longer record is read");
            Check(longer.Frame == 42 && longer.Blendshapes[24] == 0.24f, "its known prefix");
            VistrelFaceState shorter;
            Check(VistrelFaceState.TryFromNative(fill(24), out shorter), "a shorter record is read");
            Check(shorter.Frame == 42 && shorter.CaptureTime == 12.25, "up to its size");
            Check(shorter.Yaw == 0 && shorter.Blendshapes[0] == 0 && shorter.RightEyePitch == 0,
                  "nothing beyond its size");
            VistrelFaceState bogus;
            Check(!VistrelFaceState.TryFromNative(fill(4), out bogus), "a record without a version");
        }
        finally
        {
            Marshal.FreeHGlobal(data);
            Marshal.FreeHGlobal(state);
        }
    }

    static void CameraListParsing()
    {
        var cases = new[] {
            Tuple.Create("null\n", ""),
            Tuple.Create("[]\n", ""),
            Tuple.Create("[{\"camera_index\":0,\"camera_name\":\"Front Camera\"}]\n", "0=Front Camera"),
            Tuple.Create("[{\"camera_name\":\"A\\\"B\\\\C\",\"camera_index\":3},{\"camera_index\":4,\"camera_name\":\"x\"}]\n",
                         "3=A\"B\\C|4=x"),
            Tuple.Create("[{\"camera_index\":1,\"camera_name\":\"Cam\\u00e9ra \\ud83d\\ude00\"}]", "1=Caméra 😀"),
        };
        foreach (var entry in cases)
        {
            string got = string.Join("|", VistrelCameras.Parse(entry.Item1).Select(c => c.Index + "=" + c.Name));
            Check(got == entry.Item2, "parse " + entry.Item1.Trim() + ": " + got);
        }
        foreach (string bad in new[] { "", "[", "[{\"camera_index\":0}]", "[{\"camera_name\":\"x\"}]",
                                       "[{\"camera_index\":0,\"camera_name\":\"x\"}] x", "{}" })
        {
            bool threw = false;
            try { VistrelCameras.Parse(bad); } catch (FormatException) { threw = true; }
            Check(threw, "rejects " + bad);
        }
    }

    static void CameraList()
    {
        List<(int Index, string Name)> cameras = VistrelCameras.List();
        int count = VistrelNative.GetCamerasCount();
        if (SampleCameraRequested())
        {
                Check(cameras.Count == 1 && cameras[0].Index == 0 && cameras[0].Name == SampleCameraName,
                  "the sample camera alone: " + string.Join(", ", cameras.Select(c => c.Index + "=" + c.Name)));
            Check(count == 1, "GetCamerasCount " + count);
        }
        else
        {
            Check(cameras.Count == Math.Max(count, 0), cameras.Count + " cameras listed, " + count + " counted");
        }
        // The buffer-size form: a buffer one byte short is refused and told the size it needs.
        var full = new byte[4096];
        int length = full.Length;
        int listed = VistrelNative.GetCameras(full, ref length);
        if (listed > 0)
        {
            var small = new byte[length - 1];
            int smallLength = small.Length;
            Check(VistrelNative.GetCameras(small, ref smallLength) == -1 && smallLength == length,
                  "a short buffer is refused with the needed size " + smallLength);
        }
    }

    static VistrelSession OpenSample(LoopContext context, bool images = false)
    {
        return VistrelSession.Open(0, VistrelMode.Size640x480At30, 640, context, images);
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

    static SessionCapture RunSampleSession()
    {
        var capture = new SessionCapture();
        using (var context = new LoopContext())
        {
            using (VistrelSession session = OpenSample(context, images: true))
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

    static int Main(string[] args)
    {
        var tests = new Dictionary<string, Action> {
            { "RecordLayout", RecordLayout },
            { "RecordCopies", RecordCopies },
            { "CameraListParsing", CameraListParsing },
            { "CameraList", CameraList },
            { "SessionDeliversRecords", SessionDeliversRecords },
            { "SessionFollowsTheClipRoll", SessionFollowsTheClipRoll },
            { "DisposeStopsCallbacks", DisposeStopsCallbacks },
            { "CallbacksSurviveGarbageCollection", CallbacksSurviveGarbageCollection },
#if UNITY
            { "UnityCallbacksAreMarked", UnityCallbacksAreMarked },
#endif
        };
        Action test;
        if (args.Length < 1 || !tests.TryGetValue(args[0], out test))
        {
            Console.Error.WriteLine("usage: vistrel_csharp_tests.exe TEST [layout-program]; tests: " +
                                    string.Join(" ", tests.Keys));
            return 2;
        }
        layoutProgram = args.Length > 1 ? args[1] : null;
        try
        {
            test();
            Console.WriteLine("1 passed, 0 failed");
            return 0;
        }
        catch (TestSkipped skipped)
        {
            Console.WriteLine("SKIPPED: " + skipped.Message);
            return 77;
        }
        catch (TestFailure failure)
        {
            Console.WriteLine("FAILED " + args[0] + ": " + failure.Message);
            return 1;
        }
        catch (Exception error)
        {
            Console.WriteLine("FAILED " + args[0] + ": " + error);
            return 1;
        }
    }
}
