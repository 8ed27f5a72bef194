using System;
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

    const int SkyboxClear = 1;
    const int DepthBits16 = 16;
    const int HideAndDontSave = 13;
    const int DontSave = 4;

    void OnWillRenderObject()
    {
        Renderer surface = renderer;
        if (!enabled || surface == null || surface.sharedMaterial == null || !surface.enabled)
            return;
        Camera current = Camera.current;
        if (current == null)
            return;
        if (renderingAuxiliaries)
            return;
        renderingAuxiliaries = true;

        int oldPixelLightCount = QualitySettings.pixelLightCount;
        bool backfacingReversed = false;
        try
        {
            supportedMode = DetectSupportedMode();
            WaterRenderMode mode = EffectiveMode();
            Camera reflectionCamera, refractionCamera;
            EnsureAuxiliaryObjects(current, out reflectionCamera, out refractionCamera);

            Vector3 point = transform.position;
            Vector3 normal = transform.up;
            if (suppressPixelLights)
                QualitySettings.pixelLightCount = 0;

            CopyCameraSettings(current, reflectionCamera);
            CopyCameraSettings(current, refractionCamera);

            if (mode >= WaterRenderMode.Reflective && reflectionCamera != null)
            {
                float d = -Vector3.Dot(normal, point) - clipPlaneOffset;
                Vector4 plane = new Vector4(normal.x, normal.y, normal.z, d);
                Matrix4x4 reflection = Matrix4x4.zero;
                PlaneReflectionMatrix(ref reflection, plane);
                Vector3 oldPosition = current.transform.position;
                Vector3 newPosition = reflection.MultiplyPoint(oldPosition);
                reflectionCamera.worldToCameraMatrix = current.worldToCameraMatrix * reflection;

                Vector4 clip = PlaneInCameraSpace(reflectionCamera, point, normal, 1f);
                Matrix4x4 projection = current.projectionMatrix;
                ObliqueNearPlaneProjection(ref projection, clip);
                reflectionCamera.projectionMatrix = projection;

                reflectionCamera.cullingMask = WithoutWaterLayer(reflectionLayers.value);
                reflectionCamera.targetTexture = reflectionTexture;
                GL.SetRevertBackfacing(true);
                backfacingReversed = true;
                reflectionCamera.transform.position = newPosition;
                Vector3 euler = current.transform.eulerAngles;
                reflectionCamera.transform.eulerAngles = new Vector3(-euler.x, euler.y, euler.z);
                reflectionCamera.Render();
                reflectionCamera.transform.position = oldPosition;
                GL.SetRevertBackfacing(false);
                backfacingReversed = false;
                surface.sharedMaterial.SetTexture(GameTexts.ReflectionTextureProperty, reflectionTexture);
            }

            if (mode >= WaterRenderMode.Refractive && refractionCamera != null)
            {
                refractionCamera.worldToCameraMatrix = current.worldToCameraMatrix;
                Vector4 clip = PlaneInCameraSpace(refractionCamera, point, normal, -1f);
                Matrix4x4 projection = current.projectionMatrix;
                ObliqueNearPlaneProjection(ref projection, clip);
                refractionCamera.projectionMatrix = projection;
                refractionCamera.cullingMask = WithoutWaterLayer(refractionLayers.value);
                refractionCamera.targetTexture = refractionTexture;
                refractionCamera.transform.position = current.transform.position;
                refractionCamera.transform.rotation = current.transform.rotation;
                refractionCamera.Render();
                surface.sharedMaterial.SetTexture(GameTexts.RefractionTextureProperty, refractionTexture);
            }

            SelectKeywords(mode);
        }
        finally
        {
            // An exception from a script drawn by an auxiliary camera must
            // leave neither the water switched off for good nor every later
            // draw with its winding reversed.
            if (backfacingReversed)
                GL.SetRevertBackfacing(false);
            if (suppressPixelLights)
                QualitySettings.pixelLightCount = oldPixelLightCount;
            renderingAuxiliaries = false;
        }
    }

    // The water layer is never drawn into either auxiliary view: the surface
    // must not see itself.
    static int WithoutWaterLayer(int mask)
    {
        int layer = LayerMask.NameToLayer(GameTexts.WaterLayerName);
        return mask & ~(1 << (layer & 31));
    }

    static void SelectKeywords(WaterRenderMode mode)
    {
        switch (mode)
        {
            case WaterRenderMode.Simple:
                Shader.EnableKeyword(GameTexts.WaterSimpleKeyword);
                Shader.DisableKeyword(GameTexts.WaterReflectiveKeyword);
                Shader.DisableKeyword(GameTexts.WaterRefractiveKeyword);
                break;
            case WaterRenderMode.Reflective:
                Shader.DisableKeyword(GameTexts.WaterSimpleKeyword);
                Shader.EnableKeyword(GameTexts.WaterReflectiveKeyword);
                Shader.DisableKeyword(GameTexts.WaterRefractiveKeyword);
                break;
            case WaterRenderMode.Refractive:
                Shader.DisableKeyword(GameTexts.WaterSimpleKeyword);
                Shader.DisableKeyword(GameTexts.WaterReflectiveKeyword);
                Shader.EnableKeyword(GameTexts.WaterRefractiveKeyword);
                break;
        }
    }

    void OnDisable()
    {
        if (reflectionTexture)
        {
            DestroyImmediate(reflectionTexture);
            reflectionTexture = null;
        }
        if (refractionTexture)
        {
            DestroyImmediate(refractionTexture);
            refractionTexture = null;
        }
        DestroyAuxiliaryObjects(reflectionCameras);
        DestroyAuxiliaryObjects(refractionCameras);
    }

    static void DestroyAuxiliaryObjects(Dictionary<Camera, Camera> cameras)
    {
        foreach (KeyValuePair<Camera, Camera> entry in cameras)
        {
            if (entry.Value)
                DestroyImmediate(entry.Value.gameObject);
        }
        cameras.Clear();
    }

    void Update()
    {
        Renderer surface = renderer;
        if (surface == null)
            return;
        Material material = surface.sharedMaterial;
        if (material == null)
            return;
        Vector4 speed = material.GetVector(GameTexts.WaveSpeedProperty);
        float s = material.GetFloat(GameTexts.WaveScaleProperty);
        Vector4 scale4 = new Vector4(s, s, s * 0.4f, s * 0.45f);
        float t = Time.timeSinceLevelLoad / 20f;
        Vector4 offset4 = new Vector4(WaveOffset(speed.x * scale4.x * t), WaveOffset(speed.y * scale4.y * t),
                                      WaveOffset(speed.z * scale4.z * t), WaveOffset(speed.w * scale4.w * t));
        material.SetVector(GameTexts.WaveOffsetProperty, offset4);
        material.SetVector(GameTexts.WaveScale4Property, scale4);

        Vector3 size = surface.bounds.size;
        Matrix4x4 first = Matrix4x4.TRS(new Vector3(offset4.x, offset4.y, 0f), Quaternion.identity,
                                        new Vector3(size.x * scale4.x, size.z * scale4.y, 1f));
        material.SetMatrix(GameTexts.WaveMatrixProperty, first);
        Matrix4x4 second = Matrix4x4.TRS(new Vector3(offset4.z, offset4.w, 0f), Quaternion.identity,
                                         new Vector3(size.x * scale4.z, size.z * scale4.w, 1f));
        material.SetMatrix(GameTexts.WaveMatrix2Property, second);
    }

    // The remainder to the nearest whole turn keeps the offsets in -0.5..0.5
    // however long the level runs.
    static float WaveOffset(float travelled)
    {
        return (float)Math.IEEERemainder(travelled, 1.0);
    }

    void CopyCameraSettings(Camera source, Camera auxiliary)
    {
        if (auxiliary == null)
            return;
        auxiliary.clearFlags = source.clearFlags;
        auxiliary.backgroundColor = source.backgroundColor;
        if ((int)source.clearFlags == SkyboxClear)
        {
            Skybox sourceSky = source.GetComponent(typeof(Skybox)) as Skybox;
            Skybox auxiliarySky = auxiliary.GetComponent(typeof(Skybox)) as Skybox;
            if (auxiliarySky != null)
            {
                if (sourceSky == null || sourceSky.material == null)
                    auxiliarySky.enabled = false;
                else
                {
                    auxiliarySky.enabled = true;
                    auxiliarySky.material = sourceSky.material;
                }
            }
        }
        auxiliary.farClipPlane = source.farClipPlane;
        auxiliary.nearClipPlane = source.nearClipPlane;
        auxiliary.orthographic = source.orthographic;
        auxiliary.fieldOfView = source.fieldOfView;
        auxiliary.aspect = source.aspect;
        auxiliary.orthographicSize = source.orthographicSize;
    }

    void EnsureAuxiliaryObjects(Camera current, out Camera reflectionCamera, out Camera refractionCamera)
    {
        reflectionCamera = null;
        refractionCamera = null;
        WaterRenderMode mode = EffectiveMode();
        if (mode >= WaterRenderMode.Reflective)
        {
            if (!reflectionTexture || reflectionTextureSize != targetTextureSize)
            {
                if (reflectionTexture)
                    DestroyImmediate(reflectionTexture);
                reflectionTexture = NewTexture(GameTexts.ReflectionTexturePrefix);
                reflectionTextureSize = targetTextureSize;
            }
            reflectionCamera = AuxiliaryCamera(reflectionCameras, current, GameTexts.ReflectionCameraPrefix);
        }
        if (mode >= WaterRenderMode.Refractive)
        {
            if (!refractionTexture || refractionTextureSize != targetTextureSize)
            {
                if (refractionTexture)
                    DestroyImmediate(refractionTexture);
                refractionTexture = NewTexture(GameTexts.RefractionTexturePrefix);
                refractionTextureSize = targetTextureSize;
            }
            refractionCamera = AuxiliaryCamera(refractionCameras, current, GameTexts.RefractionCameraPrefix);
        }
    }

    RenderTexture NewTexture(string prefix)
    {
        RenderTexture texture = new RenderTexture(targetTextureSize, targetTextureSize, DepthBits16);
        texture.name = prefix + GetInstanceId();
        texture.isPowerOfTwo = true;
        texture.hideFlags = (HideFlags)DontSave;
        return texture;
    }

    Camera AuxiliaryCamera(Dictionary<Camera, Camera> cameras, Camera current, string prefix)
    {
        Camera auxiliary;
        cameras.TryGetValue(current, out auxiliary);
        if (auxiliary)
            return auxiliary;
        string name = prefix + GetInstanceId() + GameTexts.AuxiliaryCameraIdSeparator + current.GetInstanceId();
        GameObject holder = new GameObject(name, typeof(Camera), typeof(Skybox));
        auxiliary = holder.camera;
        auxiliary.enabled = false;
        auxiliary.transform.position = transform.position;
        auxiliary.transform.rotation = transform.rotation;
        holder.AddComponent(GameTexts.AuxiliaryCameraComponent);
        holder.hideFlags = (HideFlags)HideAndDontSave;
        cameras[current] = auxiliary;
        return auxiliary;
    }

    WaterRenderMode EffectiveMode()
    {
        return supportedMode < requestedMode ? supportedMode : requestedMode;
    }

    WaterRenderMode DetectSupportedMode()
    {
        if (!SystemInfo.supportsRenderTextures)
            return WaterRenderMode.Simple;
        Renderer surface = renderer;
        if (surface == null || surface.sharedMaterial == null)
            return WaterRenderMode.Simple;
        string support = surface.sharedMaterial.GetTag(GameTexts.WaterModeTag, false);
        if (support == GameTexts.WaterModeRefractive)
            return WaterRenderMode.Refractive;
        if (support == GameTexts.WaterModeReflective)
            return WaterRenderMode.Reflective;
        return WaterRenderMode.Simple;
    }

    Vector4 PlaneInCameraSpace(Camera camera, Vector3 point, Vector3 normal, float side)
    {
        Vector3 offsetPoint = point + normal * clipPlaneOffset;
        Matrix4x4 worldToCamera = camera.worldToCameraMatrix;
        Vector3 cameraPoint = worldToCamera.MultiplyPoint(offsetPoint);
        Vector3 cameraNormal = worldToCamera.MultiplyVector(normal).normalized * side;
        return new Vector4(cameraNormal.x, cameraNormal.y, cameraNormal.z, -Vector3.Dot(cameraPoint, cameraNormal));
    }

    static void ObliqueNearPlaneProjection(ref Matrix4x4 projection, Vector4 clipPlane)
    {
        Vector4 corner = projection.inverse * new Vector4(SignOf(clipPlane.x), SignOf(clipPlane.y), 1f, 1f);
        Vector4 scaled = clipPlane * (2f / Vector4.Dot(clipPlane, corner));
        projection[2] = scaled.x - projection[3];
        projection[6] = scaled.y - projection[7];
        projection[10] = scaled.z - projection[11];
        projection[14] = scaled.w - projection[15];
    }

    static void PlaneReflectionMatrix(ref Matrix4x4 m, Vector4 plane)
    {
        float a = plane[0], b = plane[1], c = plane[2], d = plane[3];
        m.m00 = 1f - 2f * a * a;
        m.m01 = -2f * a * b;
        m.m02 = -2f * a * c;
        m.m03 = -2f * d * a;
        m.m10 = -2f * b * a;
        m.m11 = 1f - 2f * b * b;
        m.m12 = -2f * b * c;
        m.m13 = -2f * d * b;
        m.m20 = -2f * c * a;
        m.m21 = -2f * c * b;
        m.m22 = 1f - 2f * c * c;
        m.m23 = -2f * d * c;
        m.m30 = 0f;
        m.m31 = 0f;
        m.m32 = 0f;
        m.m33 = 1f;
    }

    static float SignOf(float a)
    {
        if (a > 0f)
            return 1f;
        if (a < 0f)
            return -1f;
        return 0f;
    }
}
