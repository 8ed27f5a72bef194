using System.Collections.Generic;
using VornaEngine;

/// How much auxiliary rendering a water surface does; each mode includes
/// the work of the lower ones.
public enum WaterRenderMode
{
    Simple = 0,
    Reflective = 1,
    Refractive = 2,
}

/// Renders the reflection and refraction of a water surface for each camera
/// that draws it, and animates the water material's waves.
public class WaterReflectionRefraction : MonoBehaviour
{
    // Auxiliary cameras of each rendering camera; run-time state, never stored.
    private Dictionary<Camera, Camera> reflectionCameras = new Dictionary<Camera, Camera>();
    private Dictionary<Camera, Camera> refractionCameras = new Dictionary<Camera, Camera>();
    public RenderTexture reflectionTexture;
    public RenderTexture refractionTexture;
    public WaterRenderMode requestedMode = WaterRenderMode.Refractive;
    public bool suppressPixelLights = true;
    public int targetTextureSize = 256;
    public float clipPlaneOffset = 0.07f;
    public LayerMask reflectionLayers = -1;
    public LayerMask refractionLayers = -1;
    public WaterRenderMode supportedMode = WaterRenderMode.Refractive;
    public int reflectionTextureSize;
    public int refractionTextureSize;

    // True while any water surface renders its auxiliary cameras: their
    // drawing sends every surface's render message again.
    private static bool renderingAuxiliaries;

    void OnWillRenderObject() {}
    void OnDisable() {}
    void Update() {}
}
