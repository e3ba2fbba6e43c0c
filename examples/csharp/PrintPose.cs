// PrintPose.cs: the head's pose and the blinks of 20 tracked frames, from a .NET console program.
//   mcs -out:PrintPose.exe bindings/csharp/Vistrel.cs examples/csharp/PrintPose.cs
//   VISTREL_CAMERA=sample LD_LIBRARY_PATH=build/lib mono PrintPose.exe
using System;
using System.Diagnostics;
using System.Threading;
using Vistrel;

static class PrintPose
{
    static int Main()
    {
        Console.WriteLine("vistrel " + VistrelNative.Version);
        if (VistrelCameras.List().Count == 0)
        {
            Console.Error.WriteLine("no camera (VISTREL_CAMERA=sample gives the built-in one)");
            return 1;
        }
        using (VistrelSession session = VistrelSession.Open(0, VistrelMode.Size640x480At30))
        {
            uint lastFrame = 0;
            int printed = 0;
            var clock = Stopwatch.StartNew();
            while (printed < 20 && clock.Elapsed < TimeSpan.FromSeconds(10))
            {
                VistrelFaceState s = session.LatestState;
                if (s.HasFace == 1 && s.Frame != lastFrame)
                {
                    lastFrame = s.Frame;
                    ++printed;
                    Console.WriteLine("yaw {0,6:F1}  pitch {1,6:F1}  roll {2,6:F1}  blink {3:F2} {4:F2}",
                                      s.Yaw, s.Pitch, s.Roll, s.Blendshapes.EyeBlinkLeft,
                                      s.Blendshapes.EyeBlinkRight);
                }
                Thread.Sleep(10);
            }
            return printed == 20 ? 0 : 1;
        }
    }
}
