using System;
using VornaEngine;

/// One section of a skid mark.
[Serializable]
public class SkidMarkSection
{
    public Vector3 position;
    public Vector3 normal;
    public Vector4 tangent;
    public Vector3 leftPosition;
    public Vector3 rightPosition;
    public float intensity;
    public int previousIndex;
}

/// Builds the skid-mark mesh from a ring of sections.
public class ProceduralMeshBuilder : MonoBehaviour
{
    public SkidMarkSection[] sections;
    public int sectionCapacity = 1024;
    public float stripWidth = 0.275f;
    public float liftAboveGround = 0.02f;
    public float minimumSpacing = 0.1f;
    public int markCount;
    public bool meshDirty;

    void Start() {}
    void LateUpdate() {}
    public int AddMark(Vector3 position, Vector3 normal, float intensity, int lastIndex) { return -1; }
}

/// Lays skid marks where its wheel slips sideways.
public class WheelGroundContact : MonoBehaviour
{
    public GameObject rootObject;
    public ProceduralMeshBuilder builder;
    public WheelCollider wheel;
    public float startSlip = 6.5f;
    public int lastMark = -1;

    void Start() {}
    void FixedUpdate() {}
}
