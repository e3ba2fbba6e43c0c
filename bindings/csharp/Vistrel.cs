// Vistrel.cs: the C# binding of the vistrel face tracker, for Unity and other .NET hosts.
//
// One file without further dependencies: drop it into a Unity project's Assets folder (with
// vistrel.dll / libvistrel.so as a native plugin) or compile it into any .NET program. It has
//   - VistrelNative: every export of include/vistrel/vistrel.h, as declared there;
//   - FaceOpenData and VistrelFaceState: blittable copies of the two records, byte for byte;
//   - VistrelCameras.List(): the camera list as (index, name) pairs;
//   - VistrelSession: one tracking session that does the callback work safely (see below).
//
// The rules a host of the raw exports must keep, and VistrelSession keeps for you:
//   - The library calls its callbacks on its own threads until Close has returned. A delegate
//     handed to it must stay reachable that long, or the collector frees it while native code
//     still calls it. The session's delegates live in static fields and are never collected.
//   - IL2CPP can call back only into static methods marked with [AOT.MonoPInvokeCallback].
//   - Work on the library's thread delays tracking, and Unity objects may only be touched on
//     the main thread. The session copies each record, stores it under a lock and returns; its
//     events are raised on a SynchronizationContext of your choice (Unity's main thread when
//     the session is opened from a MonoBehaviour).
// The library drives one camera per process, so one VistrelSession can be open at a time.
#if UNITY_5_3_OR_NEWER
#define UNITY
#endif

using System;
using System.Collections.Generic;
using System.Globalization;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

#pragma warning disable 0169  // the records' padding fields are never read

namespace Vistrel
{
    /// <summary>A point or vector of three floats (pixels for points, centimetres for the
    /// translation).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct VistrelPoint
    {
        public float X, Y, Z;
    }

    /// <summary>A unit quaternion x, y, z, w.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct VistrelQuaternion
    {
        public float X, Y, Z, W;
    }

    /// <summary>The 70 points of FaceOpenData: 68 face points (0-16 contour, 17-26 brows, 27-35
    /// nose, 36-47 eyes, 48-67 mouth), then the left and right iris. Fields instead of an array
    /// keep the record blittable without unsafe code.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct FacePoints
    {
        public const int Count = 70;

        public VistrelPoint P0, P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13, P14, P15,
            P16, P17, P18, P19, P20, P21, P22, P23, P24, P25, P26, P27, P28, P29, P30, P31, P32,
            P33, P34, P35, P36, P37, P38, P39, P40, P41, P42, P43, P44, P45, P46, P47, P48, P49,
            P50, P51, P52, P53, P54, P55, P56, P57, P58, P59, P60, P61, P62, P63, P64, P65, P66,
            P67, P68, P69;

        public VistrelPoint this[int index]
        {
            get
            {
                switch (index)
                {
                    case 0: return P0; case 1: return P1; case 2: return P2; case 3: return P3;
                    case 4: return P4; case 5: return P5; case 6: return P6; case 7: return P7;
                    case 8: return P8; case 9: return P9; case 10: return P10; case 11: return P11;
                    case 12: return P12; case 13: return P13; case 14: return P14; case 15: return P15;
                    case 16: return P16; case 17: return P17; case 18: return P18; case 19: return P19;
                    case 20: return P20; case 21: return P21; case 22: return P22; case 23: return P23;
                    case 24: return P24; case 25: return P25; case 26: return P26; case 27: return P27;
                    case 28: return P28; case 29: return P29; case 30: return P30; case 31: return P31;
                    case 32: return P32; case 33: return P33; case 34: return P34; case 35: return P35;
                    case 36: return P36; case 37: return P37; case 38: return P38; case 39: return P39;
                    case 40: return P40; case 41: return P41; case 42: return P42; case 43: return P43;
                    case 44: return P44; case 45: return P45; case 46: return P46; case 47: return P47;
                    case 48: return P48; case 49: return P49; case 50: return P50; case 51: return P51;
                    case 52: return P52; case 53: return P53; case 54: return P54; case 55: return P55;
                    case 56: return P56; case 57: return P57; case 58: return P58; case 59: return P59;
                    case 60: return P60; case 61: return P61; case 62: return P62; case 63: return P63;
                    case 64: return P64; case 65: return P65; case 66: return P66; case 67: return P67;
                    case 68: return P68; case 69: return P69;
                    default: throw new ArgumentOutOfRangeException("index", index, "points are 0 to 69");
                }
            }
        }

        public VistrelPoint[] ToArray()
        {
            var points = new VistrelPoint[Count];
            for (int i = 0; i < Count; ++i) points[i] = this[i];
            return points;
        }
    }

    /// <summary>The 208 reserved bytes of FaceOpenData, always zero.</summary>
    [StructLayout(LayoutKind.Sequential, Size = 208)]
    public struct FaceReserved
    {
        private byte first;
    }

    /// <summary>The 1064-byte face-data record. Points are pixels of the processed image (the
    /// camera image upright and mirrored), moved so that point 30, the nose tip, sits at the
    /// image centre. Everything is zero until a session's first result; then Updated is 1.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct FaceOpenData
    {
        public const int NativeSize = 1064;

        public byte HasFace;  // 1 when the latest frame showed an accepted face
        private byte padding0a, padding0b, padding0c;
        public FacePoints Points;
        public FaceReserved Reserved;
        public int ImageWidth;
        public int ImageHeight;
        public byte Updated;
        private byte padding1a, padding1b, padding1c;

        /// <summary>Copies the record behind a const FaceOpenData* of the library.</summary>
        public static FaceOpenData FromNative(IntPtr data)
        {
            return (FaceOpenData)Marshal.PtrToStructure(data, typeof(FaceOpenData));
        }
    }

    /// <summary>The 25 expression coefficients of VistrelFaceState, each 0 to 1, in ARKit's order
    /// and under its names; Left and Right are the user's own sides.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct FaceBlendshapes
    {
        public const int Count = 25;

        /// <summary>The ARKit names in index order.</summary>
        public static readonly string[] Names = {
            "eyeBlinkLeft", "eyeLookDownLeft", "eyeLookInLeft", "eyeLookOutLeft", "eyeLookUpLeft",
            "eyeWideLeft", "eyeBlinkRight", "eyeLookDownRight", "eyeLookInRight", "eyeLookOutRight",
            "eyeLookUpRight", "eyeWideRight", "jawOpen", "mouthClose", "mouthFunnel", "mouthPucker",
            "mouthSmileLeft", "mouthSmileRight", "mouthStretchLeft", "mouthStretchRight",
            "browDownLeft", "browDownRight", "browInnerUp", "browOuterUpLeft", "browOuterUpRight"
        };

        public float EyeBlinkLeft, EyeLookDownLeft, EyeLookInLeft, EyeLookOutLeft, EyeLookUpLeft,
            EyeWideLeft, EyeBlinkRight, EyeLookDownRight, EyeLookInRight, EyeLookOutRight,
            EyeLookUpRight, EyeWideRight, JawOpen, MouthClose, MouthFunnel, MouthPucker,
            MouthSmileLeft, MouthSmileRight, MouthStretchLeft, MouthStretchRight, BrowDownLeft,
            BrowDownRight, BrowInnerUp, BrowOuterUpLeft, BrowOuterUpRight;

        public float this[int index]
        {
            get
            {
                switch (index)
                {
                    case 0: return EyeBlinkLeft; case 1: return EyeLookDownLeft;
                    case 2: return EyeLookInLeft; case 3: return EyeLookOutLeft;
                    case 4: return EyeLookUpLeft; case 5: return EyeWideLeft;
                    case 6: return EyeBlinkRight; case 7: return EyeLookDownRight;
                    case 8: return EyeLookInRight; case 9: return EyeLookOutRight;
                    case 10: return EyeLookUpRight; case 11: return EyeWideRight;
                    case 12: return JawOpen; case 13: return MouthClose;
                    case 14: return MouthFunnel; case 15: return MouthPucker;
                    case 16: return MouthSmileLeft; case 17: return MouthSmileRight;
                    case 18: return MouthStretchLeft; case 19: return MouthStretchRight;
                    case 20: return BrowDownLeft; case 21: return BrowDownRight;
                    case 22: return BrowInnerUp; case 23: return BrowOuterUpLeft;
                    case 24: return BrowOuterUpRight;
                    default: throw new ArgumentOutOfRangeException("index", index, "coefficients are 0 to 24");
                }
            }
        }
    }

    /// <summary>All 52 ARKit expression coefficients of VistrelFaceState (version 2), each 0 to
    /// 1, in Apple's order and under its names; Left and Right are the user's own sides.
    /// TongueOut is not measured (always 0).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct ArkitCoefficients
    {
        public const int Count = 52;

        /// <summary>The ARKit names in index order.</summary>
        public static readonly string[] Names = {
            "eyeBlinkLeft", "eyeLookDownLeft", "eyeLookInLeft", "eyeLookOutLeft", "eyeLookUpLeft",
            "eyeSquintLeft", "eyeWideLeft", "eyeBlinkRight", "eyeLookDownRight", "eyeLookInRight",
            "eyeLookOutRight", "eyeLookUpRight", "eyeSquintRight", "eyeWideRight", "jawForward",
            "jawLeft", "jawRight", "jawOpen", "mouthClose", "mouthFunnel", "mouthPucker",
            "mouthLeft", "mouthRight", "mouthSmileLeft", "mouthSmileRight", "mouthFrownLeft",
            "mouthFrownRight", "mouthDimpleLeft", "mouthDimpleRight", "mouthStretchLeft",
            "mouthStretchRight", "mouthRollLower", "mouthRollUpper", "mouthShrugLower",
            "mouthShrugUpper", "mouthPressLeft", "mouthPressRight", "mouthLowerDownLeft",
            "mouthLowerDownRight", "mouthUpperUpLeft", "mouthUpperUpRight", "browDownLeft",
            "browDownRight", "browInnerUp", "browOuterUpLeft", "browOuterUpRight", "cheekPuff",
            "cheekSquintLeft", "cheekSquintRight", "noseSneerLeft", "noseSneerRight", "tongueOut"
        };

        public float EyeBlinkLeft, EyeLookDownLeft, EyeLookInLeft, EyeLookOutLeft, EyeLookUpLeft,
            EyeSquintLeft, EyeWideLeft, EyeBlinkRight, EyeLookDownRight, EyeLookInRight,
            EyeLookOutRight, EyeLookUpRight, EyeSquintRight, EyeWideRight, JawForward, JawLeft,
            JawRight, JawOpen, MouthClose, MouthFunnel, MouthPucker, MouthLeft, MouthRight,
            MouthSmileLeft, MouthSmileRight, MouthFrownLeft, MouthFrownRight, MouthDimpleLeft,
            MouthDimpleRight, MouthStretchLeft, MouthStretchRight, MouthRollLower, MouthRollUpper,
            MouthShrugLower, MouthShrugUpper, MouthPressLeft, MouthPressRight, MouthLowerDownLeft,
            MouthLowerDownRight, MouthUpperUpLeft, MouthUpperUpRight, BrowDownLeft, BrowDownRight,
            BrowInnerUp, BrowOuterUpLeft, BrowOuterUpRight, CheekPuff, CheekSquintLeft,
            CheekSquintRight, NoseSneerLeft, NoseSneerRight, TongueOut;

        public float this[int index]
        {
            get
            {
                switch (index)
                {
                    case 0: return EyeBlinkLeft; case 1: return EyeLookDownLeft;
                    case 2: return EyeLookInLeft; case 3: return EyeLookOutLeft;
                    case 4: return EyeLookUpLeft; case 5: return EyeSquintLeft;
                    case 6: return EyeWideLeft; case 7: return EyeBlinkRight;
                    case 8: return EyeLookDownRight; case 9: return EyeLookInRight;
                    case 10: return EyeLookOutRight; case 11: return EyeLookUpRight;
                    case 12: return EyeSquintRight; case 13: return EyeWideRight;
                    case 14: return JawForward; case 15: return JawLeft;
                    case 16: return JawRight; case 17: return JawOpen;
                    case 18: return MouthClose; case 19: return MouthFunnel;
                    case 20: return MouthPucker; case 21: return MouthLeft;
                    case 22: return MouthRight; case 23: return MouthSmileLeft;
                    case 24: return MouthSmileRight; case 25: return MouthFrownLeft;
                    case 26: return MouthFrownRight; case 27: return MouthDimpleLeft;
                    case 28: return MouthDimpleRight; case 29: return MouthStretchLeft;
                    case 30: return MouthStretchRight; case 31: return MouthRollLower;
                    case 32: return MouthRollUpper; case 33: return MouthShrugLower;
                    case 34: return MouthShrugUpper; case 35: return MouthPressLeft;
                    case 36: return MouthPressRight; case 37: return MouthLowerDownLeft;
                    case 38: return MouthLowerDownRight; case 39: return MouthUpperUpLeft;
                    case 40: return MouthUpperUpRight; case 41: return BrowDownLeft;
                    case 42: return BrowDownRight; case 43: return BrowInnerUp;
                    case 44: return BrowOuterUpLeft; case 45: return BrowOuterUpRight;
                    case 46: return CheekPuff; case 47: return CheekSquintLeft;
                    case 48: return CheekSquintRight; case 49: return NoseSneerLeft;
                    case 50: return NoseSneerRight; case 51: return TongueOut;
                    default: throw new ArgumentOutOfRangeException("index", index, "coefficients are 0 to 51");
                }
            }
        }

        /// <summary>The value of the coefficient called `name` (an ARKit name), or 0 for a name it
        /// does not know.</summary>
        public float ByName(string name)
        {
            int index = Array.IndexOf(Names, name);
            return index < 0 ? 0f : this[index];
        }

        /// <summary>A version-1 record's coefficients in their places, the others 0.</summary>
        public static ArkitCoefficients FromVersion1(FaceBlendshapes v1)
        {
            var all = new ArkitCoefficients();
            all.EyeBlinkLeft = v1.EyeBlinkLeft;
            all.EyeLookDownLeft = v1.EyeLookDownLeft;
            all.EyeLookInLeft = v1.EyeLookInLeft;
            all.EyeLookOutLeft = v1.EyeLookOutLeft;
            all.EyeLookUpLeft = v1.EyeLookUpLeft;
            all.EyeWideLeft = v1.EyeWideLeft;
            all.EyeBlinkRight = v1.EyeBlinkRight;
            all.EyeLookDownRight = v1.EyeLookDownRight;
            all.EyeLookInRight = v1.EyeLookInRight;
            all.EyeLookOutRight = v1.EyeLookOutRight;
            all.EyeLookUpRight = v1.EyeLookUpRight;
            all.EyeWideRight = v1.EyeWideRight;
            all.JawOpen = v1.JawOpen;
            all.MouthClose = v1.MouthClose;
            all.MouthFunnel = v1.MouthFunnel;
            all.MouthPucker = v1.MouthPucker;
            all.MouthSmileLeft = v1.MouthSmileLeft;
            all.MouthSmileRight = v1.MouthSmileRight;
            all.MouthStretchLeft = v1.MouthStretchLeft;
            all.MouthStretchRight = v1.MouthStretchRight;
            all.BrowDownLeft = v1.BrowDownLeft;
            all.BrowDownRight = v1.BrowDownRight;
            all.BrowInnerUp = v1.BrowInnerUp;
            all.BrowOuterUpLeft = v1.BrowOuterUpLeft;
            all.BrowOuterUpRight = v1.BrowOuterUpRight;
            return all;
        }
    }

    /// <summary>The face-state record, version 2 (400 bytes; version 1 had 184): head pose,
    /// expressions and gaze of the latest result. View axes: x to the image's right, y up, z toward the viewer; yaw, pitch
    /// and roll in degrees (R = Ry(yaw) Rx(pitch) Rz(roll)), translation in centimetres.
    /// Size is the number of bytes the library filled; a shorter record from an older library
    /// leaves the later fields zero.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct VistrelFaceState
    {
        public const uint CurrentVersion = 2;
        // Calibration values: read against the built-in prior only, learning this user's
        // neutral, read against it.
        public const uint CalibrationPrior = 0;
        public const uint CalibrationCalibrating = 1;
        public const uint CalibrationCalibrated = 2;
        // The bytes a record needs to carry version 2's fields.
        public const int Version2Fields = 396;

        public uint Size;
        public uint Version;
        public byte HasFace;
        private byte padding0a, padding0b, padding0c;
        public uint Frame;           // session frame number, from 1
        public double CaptureTime;   // seconds the frame arrived
        public VistrelQuaternion Rotation;
        public float Yaw, Pitch, Roll;
        public VistrelPoint Translation;
        public float FitError;       // rms residual of the fit, centimetres
        public FaceBlendshapes Blendshapes;
        public float LeftEyeYaw, LeftEyePitch, RightEyeYaw, RightEyePitch;
        // Version 2. From a version-1 record Calibration is 0 and Arkit holds the 25 version-1
        // coefficients in their places (HasVersion2 tells the two apart).
        public uint Calibration;
        public ArkitCoefficients Arkit;
        private byte padding1a, padding1b, padding1c, padding1d;

        /// <summary>True when the record carried version 2's calibration and coefficients.</summary>
        public bool HasVersion2
        {
            get { return Size >= Version2Fields; }
        }

        private static readonly int nativeSize = Marshal.SizeOf(typeof(VistrelFaceState));

        /// <summary>Copies the record behind a const VistrelFaceState* of the library, honouring
        /// its size field: of a newer library's longer record the fields known here are read, of
        /// an older library's shorter one the missing fields stay zero. False when the record is
        /// too short to carry even its size and version.</summary>
        public static bool TryFromNative(IntPtr state, out VistrelFaceState record)
        {
            record = default(VistrelFaceState);
            int filled = Marshal.ReadInt32(state);
            if (filled < 8) return false;
            if (filled >= nativeSize)
            {
                record = (VistrelFaceState)Marshal.PtrToStructure(state, typeof(VistrelFaceState));
                return true;
            }
            var prefix = new byte[nativeSize];
            Marshal.Copy(state, prefix, 0, filled);
            GCHandle pinned = GCHandle.Alloc(prefix, GCHandleType.Pinned);
            try
            {
                record = (VistrelFaceState)Marshal.PtrToStructure(pinned.AddrOfPinnedObject(),
                                                                  typeof(VistrelFaceState));
            }
            finally
            {
                pinned.Free();
            }
            if (!record.HasVersion2)
            {
                record.Calibration = CalibrationPrior;
                record.Arkit = ArkitCoefficients.FromVersion1(record.Blendshapes);
            }
            return true;
        }
    }

    /// <summary>The exports of the library, exactly as the C header declares them.</summary>
    public static class VistrelNative
    {
        public const string Library = "vistrel";

        // OpenFaceCap results.
        public const int OpenStarted = 0;
        public const int OpenAlreadyRunning = 1;
        public const int OpenNotInitialised = 2;
        public const int OpenBadCameraIndex = 3;
        public const int OpenCameraFailed = -1;
        public const int OpenBadArgument = 4;
        public const int OpenThreadFailed = 5;

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void FaceImgDataCallBack(IntPtr image, int width, int height, int channels);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void FaceOpenDataCallBack(IntPtr data);  // const FaceOpenData*

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void FaceStateCallBack(IntPtr state);  // const VistrelFaceState*

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void Init([MarshalAs(UnmanagedType.LPStr)] string text);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int OpenFaceCap(int cameraIndex, int mode, int outputWidth);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void Close();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int GetCameras(byte[] buffer, ref int length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int GetCamerasCount();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void SetFaceImgDataCallBackFunc(FaceImgDataCallBack callback);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void SetFaceOpenDataCallBackFunc(FaceOpenDataCallBack callback);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void SetFaceStateCallBackFunc(FaceStateCallBack callback);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool CreateImgWindow([MarshalAs(UnmanagedType.LPStr)] string title,
                                                  int width, int height, int posX, int posY,
                                                  int flipMode,
                                                  [MarshalAs(UnmanagedType.I1)] bool pollEvents);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void ImshowImg();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void CloseImgWindow();

        // CalibrateFaceState results.
        public const int CalibrateOk = 0;
        public const int CalibrateNoSession = 1;

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int CalibrateFaceState();
    }

    /// <summary>The camera list.</summary>
    public static class VistrelCameras
    {
        /// <summary>The usable cameras as (index for VistrelSession.Open, name); empty when there
        /// is none. Asks for the buffer size the document needs, so long names are never cut.</summary>
        public static List<(int Index, string Name)> List()
        {
            int capacity = 512;
            for (int attempt = 0; attempt < 4; ++attempt)
            {
                var buffer = new byte[capacity];
                int length = capacity;
                int count = VistrelNative.GetCameras(buffer, ref length);
                if (count >= 0 && length >= 0 && length <= capacity)
                    return Parse(Encoding.ASCII.GetString(buffer, 0, length));
                if (length <= capacity) break;  // no camera, or the devices cannot be listed
                capacity = length;              // too small: retry with the size it asked for
            }
            return new List<(int Index, string Name)>();
        }

        /// <summary>Reads a camera list document: [{"camera_index":0,"camera_name":"..."}] or
        /// null. Throws FormatException on anything else.</summary>
        public static List<(int Index, string Name)> Parse(string document)
        {
            var cameras = new List<(int Index, string Name)>();
            var reader = new JsonReader(document);
            if (reader.TryLiteral("null"))
            {
                reader.End();
                return cameras;
            }
            reader.Expect('[');
            if (!reader.TryChar(']'))
            {
                do
                {
                    int index = -1;
                    string name = null;
                    reader.Expect('{');
                    do
                    {
                        string key = reader.String();
                        reader.Expect(':');
                        if (key == "camera_index") index = reader.Integer();
                        else if (key == "camera_name") name = reader.String();
                        else reader.Value();
                    } while (reader.TryChar(','));
                    reader.Expect('}');
                    if (index < 0 || name == null)
                        throw new FormatException("camera entry without camera_index or camera_name");
                    cameras.Add((index, name));
                } while (reader.TryChar(','));
                reader.Expect(']');
            }
            reader.End();
            return cameras;
        }

        // Just enough JSON for the camera list: strings with escapes, integers, literals.
        private sealed class JsonReader
        {
            private readonly string text;
            private int at;

            public JsonReader(string text) { this.text = text ?? ""; }

            private void SkipSpace()
            {
                while (at < text.Length && char.IsWhiteSpace(text[at])) ++at;
            }

            private FormatException Fault(string what)
            {
                return new FormatException("camera list: " + what + " at " + at);
            }

            public bool TryChar(char c)
            {
                SkipSpace();
                if (at < text.Length && text[at] == c) { ++at; return true; }
                return false;
            }

            public void Expect(char c)
            {
                if (!TryChar(c)) throw Fault("expected '" + c + "'");
            }

            public bool TryLiteral(string word)
            {
                SkipSpace();
                if (string.CompareOrdinal(text, at, word, 0, word.Length) != 0) return false;
                at += word.Length;
                return true;
            }

            public void End()
            {
                SkipSpace();
                if (at != text.Length) throw Fault("text after the document");
            }

            public int Integer()
            {
                SkipSpace();
                int start = at;
                if (at < text.Length && text[at] == '-') ++at;
                while (at < text.Length && char.IsDigit(text[at])) ++at;
                int value;
                if (!int.TryParse(text.Substring(start, at - start), NumberStyles.AllowLeadingSign,
                                  CultureInfo.InvariantCulture, out value))
                    throw Fault("expected an integer");
                return value;
            }

            public string String()
            {
                Expect('"');
                var value = new StringBuilder();
                while (true)
                {
                    if (at >= text.Length) throw Fault("unterminated string");
                    char c = text[at++];
                    if (c == '"') return value.ToString();
                    if (c != '\\') { value.Append(c); continue; }
                    if (at >= text.Length) throw Fault("unterminated escape");
                    char e = text[at++];
                    switch (e)
                    {
                        case '"': case '\\': case '/': value.Append(e); break;
                        case 'b': value.Append('\b'); break;
                        case 'f': value.Append('\f'); break;
                        case 'n': value.Append('\n'); break;
                        case 'r': value.Append('\r'); break;
                        case 't': value.Append('\t'); break;
                        case 'u':
                            int unit;
                            if (at + 4 > text.Length ||
                                !int.TryParse(text.Substring(at, 4), NumberStyles.AllowHexSpecifier,
                                              CultureInfo.InvariantCulture, out unit))
                                throw Fault("bad \\u escape");
                            value.Append((char)unit);  // surrogate pairs come as two escapes
                            at += 4;
                            break;
                        default: throw Fault("bad escape");
                    }
                }
            }

            public void Value()
            {
                SkipSpace();
                if (at < text.Length && text[at] == '"') { String(); return; }
                if (TryLiteral("true") || TryLiteral("false") || TryLiteral("null")) return;
                int start = at;
                while (at < text.Length && "+-.eE0123456789".IndexOf(text[at]) >= 0) ++at;
                if (at == start) throw Fault("unsupported value");
            }
        }
    }

    /// <summary>The six camera modes of OpenFaceCap.</summary>
    public enum VistrelMode
    {
        Size640x480At30 = 0,
        Size640x480At60 = 1,
        Size1280x720At30 = 2,
        Size1280x720At60 = 3,
        Size1920x1080At30 = 4,
        Size1920x1080At60 = 5,
    }

    /// <summary>OpenFaceCap refused to start; Code is its VistrelNative.Open* result.</summary>
    public sealed class VistrelException : Exception
    {
        public readonly int Code;

        public VistrelException(int code, string message) : base(message) { Code = code; }
    }

    /// <summary>
    /// One tracking session: Open starts it, Dispose stops it. Latest and LatestState are the
    /// newest records, safe to read from any thread. The events are raised on the
    /// SynchronizationContext given to Open (the current one when none is given, the thread
    /// pool when there is none); when that thread is slower than the records, it sees the newest
    /// one and skips the rest instead of falling behind.
    /// </summary>
    public sealed class VistrelSession : IDisposable
    {
        // The only delegates the library ever gets. Static, so never collected; static methods,
        // so IL2CPP can call them.
        private static readonly VistrelNative.FaceOpenDataCallBack faceDataThunk = OnFaceData;
        private static readonly VistrelNative.FaceStateCallBack faceStateThunk = OnFaceState;
        private static readonly VistrelNative.FaceImgDataCallBack imageThunk = OnImage;
        private static readonly object openGate = new object();
        private static VistrelSession current;  // the session the callbacks feed

        private readonly object latestGate = new object();
        private readonly SynchronizationContext context;
        private readonly SendOrPostCallback raiseFaceData;
        private readonly SendOrPostCallback raiseFaceState;
        private FaceOpenData latest;
        private VistrelFaceState latestState;
        private long recordCount, stateCount, imageCount;
        private byte[] image = new byte[0];
        private int imageWidth, imageHeight;
        private int faceDataPosted, faceStatePosted;
        private volatile bool disposed;
        private bool receivesImages;

        /// <summary>Raised with the newest FaceOpenData, about every 16 ms.</summary>
        public event Action<FaceOpenData> FaceDataReceived;

        /// <summary>Raised with the newest VistrelFaceState, right after FaceDataReceived.</summary>
        public event Action<VistrelFaceState> FaceStateReceived;

        /// <summary>False when the library predates the face-state record.</summary>
        public bool SupportsFaceState { get; private set; }

        private VistrelSession(SynchronizationContext context)
        {
            this.context = context ?? SynchronizationContext.Current ?? new SynchronizationContext();
            raiseFaceData = RaiseFaceData;
            raiseFaceState = RaiseFaceState;
        }

        /// <summary>Loads the networks (once), opens camera `camera` of VistrelCameras.List()
        /// and starts tracking. With `images`, each processed image (RGB, upright, mirrored,
        /// outputWidth wide) is kept for CopyLatestImage. `options` is the library's Init text,
        /// e.g. "detect=lost fps=30" (see the README); like the networks it is taken once, by
        /// the first session of the process. Throws VistrelException when the library refuses,
        /// InvalidOperationException while another session is open.</summary>
        public static VistrelSession Open(int camera = 0, VistrelMode mode = VistrelMode.Size640x480At30,
                                          int outputWidth = 640, SynchronizationContext context = null,
                                          bool images = false, string options = null)
        {
            lock (openGate)
            {
                if (current != null)
                    throw new InvalidOperationException("a VistrelSession is already open; dispose it first");
                var session = new VistrelSession(context);
                VistrelNative.Init(options);
                Volatile.Write(ref current, session);
                VistrelNative.SetFaceOpenDataCallBackFunc(faceDataThunk);
                try
                {
                    VistrelNative.SetFaceStateCallBackFunc(faceStateThunk);
                    session.SupportsFaceState = true;
                }
                catch (EntryPointNotFoundException)
                {
                    session.SupportsFaceState = false;
                }
                session.receivesImages = images;
                if (images) VistrelNative.SetFaceImgDataCallBackFunc(imageThunk);
                int result = VistrelNative.OpenFaceCap(camera, (int)mode, outputWidth);
                if (result != VistrelNative.OpenStarted)
                {
                    session.Detach();
                    throw new VistrelException(result, DescribeOpenResult(result));
                }
                return session;
            }
        }

        public static string DescribeOpenResult(int code)
        {
            switch (code)
            {
                case VistrelNative.OpenStarted: return "started";
                case VistrelNative.OpenAlreadyRunning: return "a session is already running";
                case VistrelNative.OpenNotInitialised: return "the networks could not be loaded";
                case VistrelNative.OpenBadCameraIndex: return "no camera with that index";
                case VistrelNative.OpenBadArgument: return "mode or output width out of range";
                case VistrelNative.OpenThreadFailed: return "the session thread could not start";
                case VistrelNative.OpenCameraFailed: return "the camera could not be opened in that mode";
                default: return "OpenFaceCap result " + code;
            }
        }

        /// <summary>The newest face-data record (all zero before the first).</summary>
        public FaceOpenData Latest
        {
            get { lock (latestGate) return latest; }
        }

        /// <summary>The newest face-state record (all zero before the first).</summary>
        public VistrelFaceState LatestState
        {
            get { lock (latestGate) return latestState; }
        }

        /// <summary>Records received so far.</summary>
        public long RecordCount
        {
            get { lock (latestGate) return recordCount; }
        }

        public long StateCount
        {
            get { lock (latestGate) return stateCount; }
        }

        /// <summary>Copies the newest image (width x height x 3 bytes, RGB) into `buffer`,
        /// growing it when needed; returns the number of images received so far (0: none yet,
        /// or the session was opened without images).</summary>
        public long CopyLatestImage(ref byte[] buffer, out int width, out int height)
        {
            lock (latestGate)
            {
                width = imageWidth;
                height = imageHeight;
                int bytes = width * height * 3;
                if (buffer == null || buffer.Length < bytes) buffer = new byte[bytes];
                Buffer.BlockCopy(image, 0, buffer, 0, bytes);
                return imageCount;
            }
        }

        /// <summary>Takes the user's neutral face anew: the next second of frames with a face
        /// becomes it, whatever it shows (LatestState.Calibration is CalibrationCalibrating
        /// meanwhile). Throws VistrelException when the session has ended, NotSupportedException
        /// with a library that cannot calibrate.</summary>
        public void Calibrate()
        {
            int result;
            lock (openGate)
            {
                if (disposed || current != this)
                    throw new VistrelException(VistrelNative.CalibrateNoSession, "the session has ended");
                try
                {
                    result = VistrelNative.CalibrateFaceState();
                }
                catch (EntryPointNotFoundException)
                {
                    throw new NotSupportedException("this vistrel library cannot calibrate");
                }
            }
            if (result != VistrelNative.CalibrateOk)
                throw new VistrelException(result, "no session is running");
        }

        /// <summary>Stops the session; returns once the library's threads have ended. No
        /// callback follows, and no event starts afterwards.</summary>
        public void Dispose()
        {
            lock (openGate)
            {
                if (disposed || current != this) return;
                VistrelNative.Close();
                Detach();
            }
        }

        // Runs with openGate held: removes the callbacks and stops feeding this session.
        private void Detach()
        {
            disposed = true;
            VistrelNative.SetFaceOpenDataCallBackFunc(null);
            // The image callback is left alone unless it was set: once set, even to null, the
            // library prepares an image for every frame.
            if (receivesImages) VistrelNative.SetFaceImgDataCallBackFunc(null);
            if (SupportsFaceState) VistrelNative.SetFaceStateCallBackFunc(null);
            Volatile.Write(ref current, null);
        }

#if UNITY
        [AOT.MonoPInvokeCallback(typeof(VistrelNative.FaceOpenDataCallBack))]
#endif
        private static void OnFaceData(IntPtr data)
        {
            try
            {
                VistrelSession session = Volatile.Read(ref current);
                if (session == null || data == IntPtr.Zero) return;
                FaceOpenData record = FaceOpenData.FromNative(data);
                lock (session.latestGate)
                {
                    session.latest = record;
                    ++session.recordCount;
                }
                if (session.FaceDataReceived != null &&
                    Interlocked.Exchange(ref session.faceDataPosted, 1) == 0)
                    session.context.Post(session.raiseFaceData, null);
            }
            catch (Exception)
            {
                // Nothing may unwind into the library's thread.
            }
        }

#if UNITY
        [AOT.MonoPInvokeCallback(typeof(VistrelNative.FaceStateCallBack))]
#endif
        private static void OnFaceState(IntPtr state)
        {
            try
            {
                VistrelSession session = Volatile.Read(ref current);
                if (session == null || state == IntPtr.Zero) return;
                VistrelFaceState record;
                if (!VistrelFaceState.TryFromNative(state, out record)) return;
                lock (session.latestGate)
                {
                    session.latestState = record;
                    ++session.stateCount;
                }
                if (session.FaceStateReceived != null &&
                    Interlocked.Exchange(ref session.faceStatePosted, 1) == 0)
                    session.context.Post(session.raiseFaceState, null);
            }
            catch (Exception)
            {
            }
        }

#if UNITY
        [AOT.MonoPInvokeCallback(typeof(VistrelNative.FaceImgDataCallBack))]
#endif
        private static void OnImage(IntPtr pixels, int width, int height, int channels)
        {
            try
            {
                VistrelSession session = Volatile.Read(ref current);
                if (session == null || pixels == IntPtr.Zero || channels != 3 || width <= 0 || height <= 0)
                    return;
                int bytes = width * height * 3;
                lock (session.latestGate)
                {
                    if (session.image.Length != bytes) session.image = new byte[bytes];
                    Marshal.Copy(pixels, session.image, 0, bytes);
                    session.imageWidth = width;
                    session.imageHeight = height;
                    ++session.imageCount;
                }
            }
            catch (Exception)
            {
            }
        }

        // On the caller's context. The flag is cleared before reading, so a record that arrives
        // meanwhile posts again instead of being missed.
        private void RaiseFaceData(object unused)
        {
            Volatile.Write(ref faceDataPosted, 0);
            Action<FaceOpenData> handler = FaceDataReceived;
            if (disposed || handler == null) return;
            handler(Latest);
        }

        private void RaiseFaceState(object unused)
        {
            Volatile.Write(ref faceStatePosted, 0);
            Action<VistrelFaceState> handler = FaceStateReceived;
            if (disposed || handler == null) return;
            handler(LatestState);
        }
    }
}
