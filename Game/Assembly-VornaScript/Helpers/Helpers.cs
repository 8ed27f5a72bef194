using VornaEngine;

public enum DesignAspect
{
    None = 0,
    ThreeByTwo = 1,
    FourByThree = 2,
}

public enum FitAxis
{
    None = 0,
    Height = 1,
    Width = 2,
}

public enum LimitAxis
{
    X = 0,
    Y = 1,
    Z = 2,
}

/// Makes its camera's near plane the plane through a transform.
public class CameraProjectionTweaker : MonoBehaviour
{
    public Transform clipPlane;

    // Before the camera culls, so the frame it renders uses the new plane.
    void OnPreCull()
    {
        Camera view = camera;
        Matrix4x4 projection = view.projectionMatrix;
        Matrix4x4 worldToCamera = view.worldToCameraMatrix;
        Vector3 point = worldToCamera.MultiplyPoint(clipPlane.position);
        Vector3 normal = worldToCamera.MultiplyVector(-Vector3.up).normalized;
        Vector4 plane = new Vector4(normal.x, normal.y, normal.z, -Vector3.Dot(point, normal));
        view.projectionMatrix = ObliqueProjection(projection, plane);
    }

    /// The projection with its near plane replaced by the camera-space plane.
    public Matrix4x4 ObliqueProjection(Matrix4x4 projection, Vector4 clipPlane)
    {
        Vector4 corner = projection.inverse *
                         new Vector4(Mathf.Sign(clipPlane.x), Mathf.Sign(clipPlane.y), 1f, 1f);
        Vector4 scaled = clipPlane * (2f / Vector4.Dot(clipPlane, corner));
        for (int column = 0; column < 4; ++column)
            projection[column * 4 + 2] = scaled[column] - projection[column * 4 + 3];
        return projection;
    }
}

/// Scales its object for the screen's aspect against a design aspect.
public class AspectScaleFitter : MonoBehaviour
{
    public DesignAspect designAspect = DesignAspect.None;
    public DesignAspect detectedAspect = DesignAspect.None;
    public FitAxis fitAxis = FitAxis.Height;

    void Start()
    {
        if (designAspect == DesignAspect.None)
            Debug.LogLevel2(GameTexts.NoDesignAspectError);
        else if (fitAxis != FitAxis.None)
            FitScale();
    }

    public void FitScale()
    {
        float aspect = Screen.width * 1.0f / Screen.height;
        Vector3 scale = transform.localScale;
        float ratio = scale.x / scale.y;
        float designed = Ratio(designAspect);
        // Only an exact 3:2 screen counts as 3:2; everything else as 4:3.
        detectedAspect = aspect == 1.5f ? DesignAspect.ThreeByTwo : DesignAspect.FourByThree;
        if (designAspect == detectedAspect || designAspect == DesignAspect.None || detectedAspect == DesignAspect.None
            || !(aspect < designed))
            return;
        if (fitAxis == FitAxis.Height)
            scale.y = scale.x * aspect / (designed * ratio);
        else if (fitAxis == FitAxis.Width)
            scale.x = scale.y * (designed * ratio) / aspect;
        transform.localScale = scale;
    }

    static float Ratio(DesignAspect aspect)
    {
        if (aspect == DesignAspect.ThreeByTwo)
            return 1.5f;
        if (aspect == DesignAspect.FourByThree)
            return 1.3333334f;
        return -1f;
    }
}

/// Keeps its object at a target's position, and optionally its forward.
public class TransformAttach : MonoBehaviour
{
    public Transform target;
    public Transform ownTransform;
    public bool matchForward;

    void Start()
    {
        ownTransform = transform;
    }

    void LateUpdate()
    {
        ownTransform.position = target.position;
        if (matchForward)
            ownTransform.forward = target.forward;
    }
}

/// Follows a target's x and y with smoothing; its z stays.
public class TransformFollowerScript : MonoBehaviour
{
    public Transform target;
    public Transform ownTransform;
    public float smoothTime = 0.3f;
    public Vector2 followVelocity;

    void Start()
    {
        ownTransform = transform;
    }

    void LateUpdate()
    {
        Vector3 position = ownTransform.position;
        position.x = Mathf.SmoothDamp(position.x, target.position.x, ref followVelocity.x, smoothTime);
        ownTransform.position = position;
        position = ownTransform.position;
        position.y = Mathf.SmoothDamp(position.y, target.position.y, ref followVelocity.y, smoothTime);
        ownTransform.position = position;
    }
}

/// Keeps its rotation about one axis within limits.
public class RotationLimit : MonoBehaviour
{
    public Transform ownTransform;
    public LimitAxis axis = LimitAxis.X;
    public float minimum;
    public float maximum;
    public Vector3 axisVector;
    public Quaternion minimumRotation;
    public Quaternion maximumRotation;
    public float range;

    void Start()
    {
        ownTransform = transform;
        if (axis == LimitAxis.X)
            axisVector = Vector3.right;
        else if (axis == LimitAxis.Y)
            axisVector = Vector3.up;
        else
            axisVector = Vector3.forward;
        Quaternion start = Quaternion.AngleAxis(AxisAngle(ownTransform.localEulerAngles), axisVector);
        minimumRotation = start * Quaternion.AngleAxis(minimum, axisVector);
        maximumRotation = start * Quaternion.AngleAxis(maximum, axisVector);
        range = maximum - minimum;
    }

    void LateUpdate()
    {
        Quaternion current = Quaternion.AngleAxis(AxisAngle(ownTransform.localEulerAngles), axisVector);
        float fromMinimum = Quaternion.Angle(current, minimumRotation);
        float fromMaximum = Quaternion.Angle(current, maximumRotation);
        if (fromMinimum <= range && fromMaximum <= range)
            return;
        Vector3 euler = ownTransform.localEulerAngles;
        Quaternion nearer = fromMaximum < fromMinimum ? maximumRotation : minimumRotation;
        SetAxisAngle(ref euler, AxisAngle(nearer.eulerAngles));
        ownTransform.localEulerAngles = euler;
    }

    float AxisAngle(Vector3 euler)
    {
        return axis == LimitAxis.X ? euler.x : axis == LimitAxis.Y ? euler.y : euler.z;
    }

    void SetAxisAngle(ref Vector3 euler, float angle)
    {
        if (axis == LimitAxis.X)
            euler.x = angle;
        else if (axis == LimitAxis.Y)
            euler.y = angle;
        else
            euler.z = angle;
    }
}

/// Wobbles its object up and down by a random amount.
public class RandomWobble : MonoBehaviour
{
    public float rangeMin = 1f;
    public float amplitude = 2.2f;
    public bool started;
    public float randomAmplitude;

    void Start()
    {
        randomAmplitude = Random.Range(rangeMin, amplitude);
        started = true;
    }

    // The offset is added to the height each frame, so the swing grows with
    // the frame rate; and it uses the range's upper end, not the drawn value.
    void Update()
    {
        if (!started)
            return;
        Vector3 position = transform.position;
        position.y += Mathf.Cos(Time.time) * amplitude;
        transform.position = position;
    }
}

/// Scrolls its material's main texture, with a set alpha and tiling.
public class TextureScroller : MonoBehaviour
{
    public float scrollSpeed = 0.7f;
    public float alpha = 0.5f;
    public float tiling = 3f;

    void Update()
    {
        Material material = renderer.material;
        float offset = Mathf.PingPong(Time.time * scrollSpeed, 100f) * 0.15f;
        material.SetMainTextureOffset(new Vector2(offset, offset));
        Color colour = material.color;
        colour.a = alpha;
        material.color = colour;
        material.SetMainTextureScale(new Vector2(tiling, tiling));
    }
}

/// Shows its pages one after another on any key or touch.
public class PressAnyKey : MonoBehaviour
{
    public GameObject[] pages;
    public int pageIndex;

    void Update()
    {
        if (!Input.anyKeyDown)
            return;
        pageIndex = pageIndex < pages.Length - 1 ? pageIndex + 1 : 0;
        foreach (GameObject page in pages)
            page.SetActiveRecursively(false);
        pages[pageIndex].SetActiveRecursively(true);
    }
}
