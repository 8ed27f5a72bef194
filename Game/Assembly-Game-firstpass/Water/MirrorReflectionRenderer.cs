using System.Collections.Generic;
using VornaEngine;

/// Renders one mirrored view per camera and frame for tiled water, at half
/// the camera's pixel size, and hands it to the water material.
public class MirrorReflectionRenderer : MonoBehaviour
{
    public string reflectionSampler = GameTexts.ReflectionTextureProperty;
    public Camera reflectionCamera;
    public Material sharedMaterial;
    // Cameras whose reflection was rendered this frame; made on first use.
    private Dictionary<Camera, bool> renderedCameras;
    public LayerMask reflectionMask = 0;
    public bool reflectSkybox;
    public Color clearColor = Color.gray;
    public float clipPlaneOffset = 0.07f;
    public Vector3 savedCameraPosition = Vector3.zero;

    void Start() {}
    void LateUpdate() {}
    void OnEnable() {}
    void OnDisable() {}
    public void OnTileRendering(Transform tile, Camera camera) {}
}

/// A water tile: forwards each camera's render message to the tiled water's
/// components on its parent.
public class WaterTileLink : MonoBehaviour
{
    public MirrorReflectionRenderer reflectionRenderer;
    public WaterQualitySelector qualitySelector;

    void Start() {}
    void OnWillRenderObject() {}
}
