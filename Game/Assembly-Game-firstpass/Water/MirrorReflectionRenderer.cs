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

    const int SkyboxClear = 1;
    const int SolidColorClear = 2;
    const int DepthBits24 = 24;
    const int DontSave = 4;

    void Start()
    {
        WaterQualitySelector selector = GetComponent(typeof(WaterQualitySelector)) as WaterQualitySelector;
        if (selector != null)
            sharedMaterial = selector.sharedMaterial;
    }

    // Cleared before the cameras render: each may render its reflection
    // again in the new frame.
    void LateUpdate()
    {
        if (renderedCameras != null)
            renderedCameras.Clear();
    }

    void OnEnable()
    {
        Shader.EnableKeyword(GameTexts.WaterReflectiveKeyword);
        Shader.DisableKeyword(GameTexts.WaterSimpleKeyword);
    }

    void OnDisable()
    {
        Shader.EnableKeyword(GameTexts.WaterSimpleKeyword);
        Shader.DisableKeyword(GameTexts.WaterReflectiveKeyword);
    }

    public void OnTileRendering(Transform tile, Camera camera)
    {
        RenderAuxiliaryCameras(camera);
        if (reflectionCamera && sharedMaterial)
            sharedMaterial.SetTexture(reflectionSampler, reflectionCamera.targetTexture);
    }

    void RenderAuxiliaryCameras(Camera current)
    {
        if (current == null)
            return;
        if (renderedCameras == null)
            renderedCameras = new Dictionary<Camera, bool>();
        bool rendered;
        if (!renderedCameras.TryGetValue(current, out rendered))
            renderedCameras[current] = false;
        if (rendered)
            return;
        if (!reflectionCamera)
            reflectionCamera = CreateReflectionCameraFor(current);
        RenderReflectionFor(current, reflectionCamera);
        renderedCameras[current] = true;
    }

    Camera CreateReflectionCameraFor(Camera current)
    {
        string name = gameObject.name + GameTexts.MirrorCameraSeparator + current.gameObject.name;
        GameObject holder = GameObject.Find(name);
        if (!holder)
            holder = new GameObject(name, typeof(Camera));
        if (!holder.camera)
            holder.AddComponent(typeof(Camera));
        Camera mirror = holder.camera;
        mirror.backgroundColor = clearColor;
        mirror.clearFlags = (CameraClearFlags)(reflectSkybox ? SkyboxClear : SolidColorClear);
        ConfigureAuxiliaryCamera(mirror, reflectionMask);
        if (!mirror.targetTexture)
            mirror.targetTexture = CreateHalfSizeTexture(current);
        return mirror;
    }

    static int WithoutWaterLayer(int mask)
    {
        int layer = LayerMask.NameToLayer(GameTexts.WaterLayerName);
        return mask & ~(1 << (layer & 31));
    }

    void ConfigureAuxiliaryCamera(Camera mirror, LayerMask mask)
    {
        mirror.cullingMask = WithoutWaterLayer(mask.value);
        mirror.backgroundColor = Color.black;
        mirror.enabled = false;
    }

    RenderTexture CreateHalfSizeTexture(Camera current)
    {
        int width = Mathf.FloorToInt(current.pixelWidth * 0.5f);
        int height = Mathf.FloorToInt(current.pixelHeight * 0.5f);
        RenderTexture texture = new RenderTexture(width, height, DepthBits24);
        texture.hideFlags = (HideFlags)DontSave;
        return texture;
    }

    void RenderReflectionFor(Camera current, Camera mirror)
    {
        if (!mirror)
            return;
        if (sharedMaterial && !sharedMaterial.HasProperty(reflectionSampler))
            return;
        mirror.cullingMask = WithoutWaterLayer(reflectionMask.value);
        ResetAuxiliaryCamera(mirror);
        mirror.backgroundColor = clearColor;
        mirror.clearFlags = (CameraClearFlags)(reflectSkybox ? SkyboxClear : SolidColorClear);
        if (reflectSkybox)
        {
            Skybox currentSky = current.GetComponent(typeof(Skybox)) as Skybox;
            if (currentSky != null)
            {
                Skybox mirrorSky = mirror.GetComponent(typeof(Skybox)) as Skybox;
                if (mirrorSky == null)
                    mirrorSky = mirror.gameObject.AddComponent(typeof(Skybox)) as Skybox;
                mirrorSky.material = currentSky.material;
            }
        }

        GL.SetRevertBackfacing(true);
        try
        {
            Transform surface = transform;
            Vector3 euler = current.transform.eulerAngles;
            mirror.transform.eulerAngles = new Vector3(-euler.x, euler.y, euler.z);
            mirror.transform.position = current.transform.position;

            Vector3 point = surface.position;
            Vector3 normal = surface.up;
            float d = -Vector3.Dot(normal, point) - clipPlaneOffset;
            Vector4 plane = new Vector4(normal.x, normal.y, normal.z, d);
            Matrix4x4 reflection = PlaneReflectionMatrix(Matrix4x4.zero, plane);
            savedCameraPosition = current.transform.position;
            Vector3 newPosition = reflection.MultiplyPoint(savedCameraPosition);
            mirror.worldToCameraMatrix = current.worldToCameraMatrix * reflection;

            Vector4 clip = PlaneInCameraSpace(mirror, point, normal, 1f);
            mirror.projectionMatrix = ObliqueNearPlaneProjection(current.projectionMatrix, clip);

            mirror.transform.position = newPosition;
            mirror.transform.eulerAngles = new Vector3(-euler.x, euler.y, euler.z);
            mirror.Render();
        }
        finally
        {
            // An exception drawn inside must not leave every later draw with
            // its winding reversed.
            GL.SetRevertBackfacing(false);
        }
    }

    static void ResetAuxiliaryCamera(Camera mirror)
    {
        mirror.depthTextureMode = DepthTextureMode.None;
        mirror.backgroundColor = Color.black;
        mirror.clearFlags = (CameraClearFlags)SolidColorClear;
        mirror.renderingPath = RenderingPath.Forward;
    }

    Vector4 PlaneInCameraSpace(Camera camera, Vector3 point, Vector3 normal, float side)
    {
        Vector3 offsetPoint = point + normal * clipPlaneOffset;
        Matrix4x4 worldToCamera = camera.worldToCameraMatrix;
        Vector3 cameraPoint = worldToCamera.MultiplyPoint(offsetPoint);
        Vector3 cameraNormal = worldToCamera.MultiplyVector(normal).normalized * side;
        return new Vector4(cameraNormal.x, cameraNormal.y, cameraNormal.z, -Vector3.Dot(cameraPoint, cameraNormal));
    }

    static Matrix4x4 ObliqueNearPlaneProjection(Matrix4x4 projection, Vector4 clipPlane)
    {
        Vector4 corner = projection.inverse * new Vector4(SignOf(clipPlane.x), SignOf(clipPlane.y), 1f, 1f);
        Vector4 scaled = clipPlane * (2f / Vector4.Dot(clipPlane, corner));
        projection[2] = scaled.x - projection[3];
        projection[6] = scaled.y - projection[7];
        projection[10] = scaled.z - projection[11];
        projection[14] = scaled.w - projection[15];
        return projection;
    }

    static Matrix4x4 PlaneReflectionMatrix(Matrix4x4 m, Vector4 plane)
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
        return m;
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

/// A water tile: forwards each camera's render message to the tiled water's
/// components on its parent.
public class WaterTileLink : MonoBehaviour
{
    public MirrorReflectionRenderer reflectionRenderer;
    public WaterQualitySelector qualitySelector;

    void Start()
    {
        FindComponents();
    }

    void FindComponents()
    {
        Transform holder = transform.parent != null ? transform.parent : transform;
        if (reflectionRenderer == null)
            reflectionRenderer = holder.GetComponent(typeof(MirrorReflectionRenderer)) as MirrorReflectionRenderer;
        if (qualitySelector == null)
            qualitySelector = holder.GetComponent(typeof(WaterQualitySelector)) as WaterQualitySelector;
    }

    void OnWillRenderObject()
    {
        if (reflectionRenderer)
            reflectionRenderer.OnTileRendering(transform, Camera.current);
        if (qualitySelector)
            qualitySelector.OnTileRendering(transform, Camera.current);
    }
}
