using VornaEngine;

public enum StickResponseCurve
{
    Linear = 0,
    Squared = 1,
    Exponential = 2,
}

/// A touch joystick drawn with two GUI textures, a base and a thumb.
public class OnScreenJoystick : MonoBehaviour, IInputSwitch
{
    public GUITexture baseTexture;
    public GUITexture thumbTexture;
    // Cast to IInputSwitch where used: another joystick or the motor.
    public Component linkedControl;
    public bool inputEnabled = true;
    public bool recentreOnTouch = true;
    public Vector2 touchOffset = Vector2.zero;
    public Rect touchArea = new Rect(0f, 0f, 0.5f, 1f);
    public bool baseAlwaysVisible;
    public bool thumbAlwaysVisible;
    public float baseFadeInTime = 0.4f;
    public float baseFadeOutTime = 0.4f;
    public float thumbFadeInTime = 0.4f;
    public float thumbFadeOutTime = 0.4f;
    public float returnTime = 0.2f;
    public float radius;
    public StickResponseCurve responseCurve = StickResponseCurve.Linear;
    public bool hideRequested;

    public float angle;
    public Vector2 direction = Vector2.zero;
    public float magnitude;

    public Transform baseTransform;
    public Transform thumbTransform;
    public Rect touchZonePixels;
    public Vector2 touchOffsetPixels;
    public float radiusPixels;
    public Vector2 centre;
    public int fingerId = -1;
    public bool released = true;
    public float baseAlpha;
    public float thumbAlpha;
    public bool touchSeen;

    void Start() {}
    void Update() {}
    public void SetInputEnabled(bool enabled) {}
}
