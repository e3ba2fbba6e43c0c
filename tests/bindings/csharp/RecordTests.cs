// Tests of the records and the camera list: layouts against the C compiler's, copies from
// native memory, the camera list document.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Runtime.InteropServices;
using Vistrel;

static partial class Program
{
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
        // Blittable: sizeof compiles only for structs without references, and the managed layout
        // is the native one, so the marshaller copies the records as plain bytes.
        unsafe
        {
            Check(sizeof(FaceOpenData) == 1064, "managed FaceOpenData " + sizeof(FaceOpenData));
            Check(sizeof(VistrelFaceState) == layout["VistrelFaceState"][0],
                  "managed VistrelFaceState " + sizeof(VistrelFaceState));
        }
        Check(Marshal.SizeOf(typeof(ArkitCoefficients)) == layout["VistrelFaceState.arkit"][1],
              "arkit size");
        Check(ArkitCoefficients.Names.Length == ArkitCoefficients.Count, "one name per ARKit coefficient");
        for (int i = 0; i < ArkitCoefficients.Count; ++i)
            Check((int)Marshal.OffsetOf(typeof(ArkitCoefficients), Pascal(ArkitCoefficients.Names[i])) == 4 * i,
                  "ARKit coefficient " + ArkitCoefficients.Names[i] + " at index " + i);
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
        IntPtr state = Marshal.AllocHGlobal(512);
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
                for (int i = 0; i < 512; ++i) Marshal.WriteByte(state, i, 0x7f);
                Marshal.WriteInt32(state, c["VistrelFaceState.size"][0], filled);
                Marshal.WriteInt32(state, c["VistrelFaceState.version"][0], filled >= 396 ? 2 : 1);
                Marshal.WriteInt32(state, c["VistrelFaceState.calibration"][0], 2);
                for (int i = 0; i < 52; ++i)
                    Marshal.WriteInt32(state, c["VistrelFaceState.arkit"][0] + 4 * i,
                                       BitConverter.ToInt32(BitConverter.GetBytes(0.5f + i / 1000f), 0));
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
            // A version-1 record: the 25 coefficients reach their ARKit places, the rest is 0.
            Check(!full.HasVersion2 && full.Calibration == VistrelFaceState.CalibrationPrior,
                  "version 1 has no calibration");
            Check(full.Arkit.JawOpen == 12 / 100f && full.Arkit.BrowOuterUpRight == 0.24f &&
                  full.Arkit.EyeWideLeft == 0.05f && full.Arkit.EyeSquintLeft == 0 &&
                  full.Arkit.TongueOut == 0, "version 1's coefficients in their ARKit places");
            VistrelFaceState v2;
            Check(VistrelFaceState.TryFromNative(fill(400), out v2), "a version-2 record is read");
            Check(v2.HasVersion2 && v2.Version == 2 && v2.Calibration == 2, "its calibration");
            for (int i = 0; i < ArkitCoefficients.Count; ++i)
                Check(v2.Arkit[i] == 0.5f + i / 1000f, "ARKit coefficient " + i);
            Check(v2.Arkit.ByName("tongueOut") == v2.Arkit[51] && v2.Arkit.ByName("none") == 0,
                  "coefficients by name");
            VistrelFaceState longer;
            Check(VistrelFaceState.TryFromNative(fill(480), out longer), "a longer record is read");
            Check(longer.Frame == 42 && longer.Blendshapes[24] == 0.24f &&
                  longer.Arkit[51] == 0.551f, "its known prefix");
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
}
