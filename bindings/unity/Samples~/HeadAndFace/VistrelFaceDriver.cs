// VistrelFaceDriver: turns a transform with the tracked head and drives a SkinnedMeshRenderer's
// blend shapes by their ARKit names. Add it to the avatar's head (or any object), set `face` to
// the renderer whose blend shapes are named like ARKit's ("eyeBlinkLeft", "jawOpen", ...; a
// prefix such as "blendShape1." is allowed), and press Play. Without a webcam, set the
// environment variable VISTREL_CAMERA=sample before starting the Editor.
using System.Collections.Generic;
using UnityEngine;
using Vistrel;

public class VistrelFaceDriver : MonoBehaviour
{
    [Tooltip("The renderer whose blend shapes carry ARKit names; may be left empty.")]
    public SkinnedMeshRenderer face;
    [Tooltip("Index in VistrelCameras.List().")]
    public int cameraIndex = 0;
    public VistrelMode mode = VistrelMode.Size640x480At30;
    [Tooltip("Mirror the pose, so the avatar moves like the user's reflection.")]
    public bool mirror = true;
    [Tooltip("Blend-shape weight at a coefficient of 1 (Unity's usual range is 0 to 100).")]
    public float weightScale = 100f;

    private VistrelSession session;
    private Quaternion restRotation;
    // Coefficient index -> blend-shape index on `face`, for the names the mesh has.
    private readonly List<KeyValuePair<int, int>> shapes = new List<KeyValuePair<int, int>>();

    void Start()
    {
        restRotation = transform.localRotation;
        if (face != null) MapBlendShapes(face.sharedMesh);
        try
        {
            session = VistrelSession.Open(cameraIndex, mode);
        }
        catch (VistrelException e)
        {
            Debug.LogError("vistrel: the camera did not open: " + e.Message);
            enabled = false;
        }
    }

    void MapBlendShapes(Mesh mesh)
    {
        for (int shape = 0; shape < mesh.blendShapeCount; ++shape)
        {
            string name = mesh.GetBlendShapeName(shape);
            int dot = name.LastIndexOf('.');
            if (dot >= 0) name = name.Substring(dot + 1);
            int coefficient = System.Array.FindIndex(
                ArkitCoefficients.Names, n => string.Equals(n, name, System.StringComparison.OrdinalIgnoreCase));
            if (coefficient >= 0) shapes.Add(new KeyValuePair<int, int>(coefficient, shape));
        }
    }

    void Update()
    {
        if (session == null) return;
        VistrelFaceState s = session.LatestState;
        if (s.HasFace != 1) return;  // hold the last pose while the face is away
        // The library's view of the mirrored image is right-handed (x right, y up, z toward the
        // viewer); Unity is left-handed. As vistrel-vmc sends it: mirrored, the avatar shows what
        // the image shows, (x, y, z, w) -> (x, -y, -z, w), and the user's left is the avatar's
        // right; not mirrored, the components stay and the user's left is the avatar's left.
        VistrelQuaternion q = s.Rotation;
        Quaternion turn = mirror ? new Quaternion(q.X, -q.Y, -q.Z, q.W) : new Quaternion(q.X, q.Y, q.Z, q.W);
        transform.localRotation = restRotation * turn;
        if (face == null) return;
        foreach (KeyValuePair<int, int> pair in shapes)
        {
            int coefficient = pair.Key;
            if (mirror) coefficient = MirrorSide(coefficient);  // the avatar's left is the user's right
            face.SetBlendShapeWeight(pair.Value, s.Arkit[coefficient] * weightScale);
        }
    }

    // The coefficient of the other side (Left <-> Right); the index itself when it has no side.
    static int MirrorSide(int coefficient)
    {
        string name = ArkitCoefficients.Names[coefficient];
        string other = name.EndsWith("Left") ? name.Substring(0, name.Length - 4) + "Right"
                     : name.EndsWith("Right") ? name.Substring(0, name.Length - 5) + "Left" : name;
        int index = System.Array.IndexOf(ArkitCoefficients.Names, other);
        return index >= 0 ? index : coefficient;
    }

    void OnDestroy()
    {
        if (session != null) session.Dispose();
        session = null;
    }
}
