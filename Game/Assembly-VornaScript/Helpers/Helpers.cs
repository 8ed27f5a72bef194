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

    void OnPreCull() {}
}

/// Scales its object for the screen's aspect against a design aspect.
public class AspectScaleFitter : MonoBehaviour
{
    public DesignAspect designAspect = DesignAspect.None;
    public DesignAspect detectedAspect = DesignAspect.None;
    public FitAxis fitAxis = FitAxis.Height;

    void Start() {}
}

/// Keeps its object at a target's position, and optionally its forward.
public class TransformAttach : MonoBehaviour
{
    public Transform target;
    public Transform ownTransform;
    public bool matchForward;

    void Start() {}
    void LateUpdate() {}
}

/// Follows a target's x and z with smoothing.
public class TransformFollowerScript : MonoBehaviour
{
    public Transform target;
    public Transform ownTransform;
    public float smoothTime = 0.3f;
    public Vector2 followVelocity;

    void Start() {}
    void LateUpdate() {}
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

    void Start() {}
    void LateUpdate() {}
}

/// Wobbles its object up and down by a random amount.
public class RandomWobble : MonoBehaviour
{
    public float rangeMin = 1f;
    public float amplitude = 2.2f;
    public bool started;
    public float randomAmplitude;

    void Start() {}
    void Update() {}
}

/// Scrolls its material's main texture, with a set alpha and tiling.
public class TextureScroller : MonoBehaviour
{
    public float scrollSpeed = 0.7f;
    public float alpha = 0.5f;
    public float tiling = 3f;

    void Update() {}
}

/// Shows its pages one after another on any key or touch.
public class PressAnyKey : MonoBehaviour
{
    public GameObject[] pages;
    public int pageIndex;

    void Update() {}
}
