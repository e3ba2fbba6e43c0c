// How a session ends when the host does not end it: the process exits with it open, the
// collector takes it undisposed, a handler throws.
using System;
using System.Diagnostics;
using System.Reflection;
using System.Threading;
using Vistrel;

static partial class Program
{
    // Runs this test program again with `test`; false when it had not ended after `limitMs`.
    static bool RunChild(string test, int limitMs, out int exitCode)
    {
        var start = new ProcessStartInfo(Process.GetCurrentProcess().MainModule.FileName,
                                         "\"" + Assembly.GetEntryAssembly().Location + "\" " + test);
        start.UseShellExecute = false;
        using (Process child = Process.Start(start))
        {
            if (!child.WaitForExit(limitMs))
            {
                child.Kill();
                child.WaitForExit();
                exitCode = -1;
                return false;
            }
            exitCode = child.ExitCode;
            return true;
        }
    }

    // The child: a session that delivers, and Main returns without disposing it.
    static void ReturnWithSessionOpen()
    {
        VistrelSession session = VistrelSession.Open(0, VistrelMode.Size640x480At30, 640, null, true);
        Check(WaitFor(() => session.RecordCount > 10, 5000), "records before Main returns");
    }

    static void ExitWithSessionOpen()
    {
        for (int run = 0; run < 3; ++run)
        {
            int code;
            Check(RunChild("ReturnWithSessionOpen", 30000, out code),
                  "mono had not exited 30 s after Main returned with a session open (run " + run + ")");
            Check(code == 0, "the child's exit status " + code);
        }
    }

    // On a thread of its own, which then ends: Mono scans stacks conservatively, and a stale
    // copy of the reference on this thread's stack would keep the session alive.
    static WeakReference OpenAndDrop()
    {
        WeakReference dropped = null;
        bool delivered = false;
        var opener = new Thread(() => {
            VistrelSession session = VistrelSession.Open(0, VistrelMode.Size640x480At30, 640, null, true);
            delivered = WaitFor(() => session.RecordCount > 5, 5000);
            dropped = new WeakReference(session);
        });
        opener.Start();
        opener.Join();
        Check(delivered, "records from the dropped session");
        return dropped;
    }

    // A session nobody disposed: once collected, the library's session is closed and a new one
    // opens; the process then exits cleanly (ctest sees its status).
    static void CollectedSessionIsReleased()
    {
        WeakReference dropped = OpenAndDrop();
        Check(WaitFor(() => {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            return !dropped.IsAlive;
        }, 5000), "the dropped session is collected");
        using (var context = new LoopContext())
        using (VistrelSession again = OpenSample(context))
            Check(WaitFor(() => again.RecordCount > 10, 5000), "a new session after the collection");
    }

    // Handlers that throw, on the thread pool where an unhandled exception ends the process.
    static void HandlerExceptionsRaiseError()
    {
        int errors = 0, stateErrors = 0;
        using (VistrelSession session = VistrelSession.Open(0, VistrelMode.Size640x480At30, 640))
        {
            session.FaceDataReceived += d => { throw new InvalidOperationException("host fault"); };
            session.FaceStateReceived += s => { throw new ArgumentException("state fault"); };
            session.Error += e => {
                if (e is InvalidOperationException && e.Message == "host fault") Interlocked.Increment(ref errors);
                if (e is ArgumentException) Interlocked.Increment(ref stateErrors);
                throw new Exception("and the Error handler throws too");
            };
            Check(WaitFor(() => Volatile.Read(ref errors) > 5, 5000), errors + " errors raised");
            if (session.SupportsFaceState)
                Check(WaitFor(() => Volatile.Read(ref stateErrors) > 5, 5000), stateErrors + " state errors");
            long records = session.RecordCount;
            Check(WaitFor(() => session.RecordCount > records + 10, 3000), "the session goes on");
        }
    }
}
