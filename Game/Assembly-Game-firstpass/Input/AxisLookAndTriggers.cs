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

    void Update()
    {
        float h = Input.GetAxis(GameTexts.LookHorizontalAxis);
        float v = Input.GetAxis(GameTexts.LookVerticalAxis);
        if (axisMode == LookAxes.Both)
        {
            float yaw = transform.localEulerAngles.y + h * horizontalSensitivity;
            verticalAngle = Mathf.Clamp(verticalAngle + v * verticalSensitivity, verticalMinimum, verticalMaximum);
            transform.localEulerAngles = new Vector3(-verticalAngle, yaw, 0f);
        }
        else if (axisMode == LookAxes.HorizontalOnly)
            transform.Rotate(0f, h * horizontalSensitivity, 0f);
        else
        {
            verticalAngle = Mathf.Clamp(verticalAngle + v * verticalSensitivity, verticalMinimum, verticalMaximum);
            transform.localEulerAngles = new Vector3(-verticalAngle, transform.localEulerAngles.y, 0f);
        }
    }

    // Physics must not turn what the axes turn.
    void Start()
    {
        if (rigidbody != null)
            rigidbody.freezeRotation = true;
    }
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

    void OnTriggerEnter(Collider other)
    {
        Activate();
    }

    /// Acts on the entry that brings the count to exactly 0, or on every
    /// entry when repeating; the count keeps falling either way.
    public void Activate()
    {
        triggerCount--;
        if (triggerCount != 0 && !repeatTrigger)
            return;
        Object acting = target != null ? target : gameObject;
        Behaviour targetBehaviour = acting as Behaviour;
        GameObject targetObject = targetBehaviour != null ? targetBehaviour.gameObject : acting as GameObject;
        switch (action)
        {
        case TriggerAction.Broadcast:
            if (targetObject != null)
                targetObject.BroadcastMessage(GameTexts.FinishBroadcast);
            break;
        case TriggerAction.Replace:
            if (targetObject != null && replacement != null)
            {
                Instantiate(replacement, targetObject.transform.position, targetObject.transform.rotation);
                DestroyObject(targetObject);
            }
            break;
        case TriggerAction.Activate:
            if (targetObject != null)
                targetObject.active = true;
            break;
        case TriggerAction.Enable:
            if (targetBehaviour != null)
                targetBehaviour.enabled = true;
            break;
        case TriggerAction.Deactivate:
            if (targetObject != null)
                targetObject.active = false;
            break;
        // Animate waits for the animation component's script API.
        default:
            break;
        }
    }
}
