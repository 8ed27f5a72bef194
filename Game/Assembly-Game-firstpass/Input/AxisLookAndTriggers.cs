using VornaEngine;

public enum LookAxes
{
    Both = 0,
    HorizontalOnly = 1,
    VerticalOnly = 2,
}

/// Turns its object from the two look axes: freely about the vertical, and
/// within limits about the horizontal.
public class InputAxisLook : MonoBehaviour
{
    public LookAxes axisMode = LookAxes.Both;
    public float horizontalSensitivity = 15f;
    public float verticalSensitivity = 15f;
    public float horizontalMinimum = -360f;
    public float horizontalMaximum = 360f;
    public float verticalMinimum = -60f;
    public float verticalMaximum = 60f;
    // Accumulated in the script so that the clamp never meets a wrapped angle.
    public float verticalAngle;

    void Update() {}
    void Start() {}
}

public enum TriggerAction
{
    Broadcast = 0,
    Replace = 1,
    Activate = 2,
    Enable = 3,
    Animate = 4,
    Deactivate = 5,
}

/// Performs one action on a target when something enters its trigger.
public class TriggerActivator : MonoBehaviour
{
    public Object target;
    public Object replacement;
    public TriggerAction action = TriggerAction.Activate;
    public int triggerCount = 1;
    public bool repeatTrigger;

    void OnTriggerEnter(Collider other) {}
    public void Activate() {}
}
