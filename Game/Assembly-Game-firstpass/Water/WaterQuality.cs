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

    const int DepthFormat = 1;

    void Update()
    {
        if (sharedMaterial)
            ApplyQuality();
    }

    public void ApplyQuality()
    {
        int lod = 201;
        if ((int)quality > 1)
            lod = 501;
        else if ((int)quality > 0)
            lod = 301;
        sharedMaterial.shader.maximumLOD = lod;
        // Without depth render textures there is nothing to blend the edges
        // against, now or later.
        if (!SystemInfo.SupportsRenderTextureFormat((RenderTextureFormat)DepthFormat))
            edgeBlend = false;
        if (edgeBlend)
        {
            Shader.EnableKeyword(GameTexts.EdgeBlendKeyword);
            Shader.DisableKeyword(GameTexts.HardEdgeKeyword);
            Camera main = Camera.main;
            if (main)
                main.depthTextureMode |= DepthTextureMode.Depth;
        }
        else
        {
            Shader.EnableKeyword(GameTexts.HardEdgeKeyword);
            Shader.DisableKeyword(GameTexts.EdgeBlendKeyword);
        }
    }

    public void OnTileRendering(Transform tile, Camera camera)
    {
        if (camera && edgeBlend)
            camera.depthTextureMode |= DepthTextureMode.Depth;
    }
}

/// Writes a light's forward direction into the water material every frame.
public class WaterLightDirection : MonoBehaviour
{
    public Component lightTransform;
    public WaterQualitySelector waterBase;

    void Start()
    {
        waterBase = GetComponent(typeof(WaterQualitySelector)) as WaterQualitySelector;
    }

    void Update()
    {
        if (waterBase == null)
            waterBase = GetComponent(typeof(WaterQualitySelector)) as WaterQualitySelector;
        if (lightTransform && waterBase && waterBase.sharedMaterial)
        {
            Vector3 f = lightTransform.transform.forward;
            waterBase.sharedMaterial.SetVector(GameTexts.LightDirectionProperty, new Vector4(f.x, f.y, f.z, 0f));
        }
    }
}

/// Keeps a pair of global keywords in step with its own enabled state.
public class WaterSurfaceKeywordSwitch : MonoBehaviour
{
    void Start()
    {
        if (enabled)
            OnEnable();
        else
            OnDisable();
    }

    void OnEnable()
    {
        Shader.EnableKeyword(GameTexts.SurfaceSwitchOnKeyword);
        Shader.DisableKeyword(GameTexts.SurfaceSwitchOffKeyword);
    }

    void OnDisable()
    {
        Shader.EnableKeyword(GameTexts.SurfaceSwitchOffKeyword);
        Shader.DisableKeyword(GameTexts.SurfaceSwitchOnKeyword);
    }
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

    public MeshVertexSnapshot(Mesh mesh)
    {
        this.mesh = mesh;
        vertices = mesh.vertices;
        normals = mesh.normals;
    }

    public void Restore()
    {
        mesh.vertices = vertices;
        mesh.normals = normals;
    }
}
