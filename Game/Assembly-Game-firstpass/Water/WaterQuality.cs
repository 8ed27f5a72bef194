using VornaEngine;

public enum WaterQualityLevel
{
    Low = 0,
    Medium = 1,
    High = 2,
}

/// Owns the tiled water's material: its level of detail and edge blending.
public class WaterQualitySelector : MonoBehaviour
{
    public Material sharedMaterial;
    public WaterQualityLevel quality = WaterQualityLevel.High;
    public bool edgeBlend = true;

    void Update() {}
    public void ApplyQuality() {}
    public void OnTileRendering(Transform tile, Camera camera) {}
}

/// Writes a light's forward direction into the water material every frame.
public class WaterLightDirection : MonoBehaviour
{
    public Component lightTransform;
    public WaterQualitySelector waterBase;

    void Start() {}
    void Update() {}
}

/// Keeps a pair of global keywords in step with its own enabled state.
public class WaterSurfaceKeywordSwitch : MonoBehaviour
{
    void Start() {}
    void OnEnable() {}
    void OnDisable() {}
}

public class WaterSurfaceKeywordSwitchVariant : WaterSurfaceKeywordSwitch
{
}

/// A mesh with copies of its vertex positions and normals, to write back
/// later. A plain object: never stored in a scene.
public class MeshVertexSnapshot
{
    public Mesh mesh;
    public Vector3[] vertices;
    public Vector3[] normals;

    public MeshVertexSnapshot(Mesh mesh) { this.mesh = mesh; }
    public void Restore() {}
}
