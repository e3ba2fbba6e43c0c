// Tests of bindings/csharp/Vistrel.cs against the built shared library, on Mono.
// Usage: vistrel_csharp_tests.exe TEST [record-layout-program]; one test per process, because
// the library holds one session per process. Exit status 0 passed, 1 failed, 77 skipped.
using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Diagnostics;
using System.Threading;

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

static partial class Program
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

    static int Main(string[] args)
    {
        var tests = new Dictionary<string, Action> {
            { "RecordLayout", RecordLayout },
            { "RecordCopies", RecordCopies },
            { "CameraListParsing", CameraListParsing },
            { "CameraList", CameraList },
            { "SessionDeliversRecords", SessionDeliversRecords },
            { "SessionFollowsTheClipRoll", SessionFollowsTheClipRoll },
            { "SessionTracksAtTheOptionsRate", SessionTracksAtTheOptionsRate },
            { "DisposeStopsCallbacks", DisposeStopsCallbacks },
            { "CalibrateLearnsTheNextSecond", CalibrateLearnsTheNextSecond },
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
