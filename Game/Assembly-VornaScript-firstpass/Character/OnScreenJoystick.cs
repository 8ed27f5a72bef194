using System.Collections;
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

    void Start()
    {
        float width = Screen.width, height = Screen.height;
        baseTransform = baseTexture.transform;
        thumbTransform = thumbTexture.transform;
        baseAlpha = baseTexture.color.a;
        thumbAlpha = thumbTexture.color.a;
        touchZonePixels = new Rect(touchArea.x * width, touchArea.y * height, touchArea.width * width,
                                   touchArea.height * height);
        touchOffsetPixels = new Vector2(touchOffset.x * width, touchOffset.y * height);
        radiusPixels = radius * width;
        if (radiusPixels <= 0f)
            radiusPixels = baseTransform.localScale.x * width / 2f;
        Vector3 basePosition = baseTransform.position;
        centre = new Vector2(basePosition.x * width, basePosition.y * height);
        // Invisible until touched.
        if (!baseAlwaysVisible)
            SetAlpha(baseTexture, 0f);
        if (!thumbAlwaysVisible)
            SetAlpha(thumbTexture, 0f);
    }

    void Update()
    {
        if (hideRequested)
        {
            Deactivate();
        }
        else if (inputEnabled)
        {
            HandleTouches();
        }
        else if (!released)
        {
            Release();
            released = true;
        }
    }

    public void SetInputEnabled(bool enabled) { inputEnabled = enabled; }

    public void Deactivate() { gameObject.SetActive(false); }

    bool InTouchZone(Vector2 position)
    {
        return position.x >= touchZonePixels.xMin && position.x < touchZonePixels.xMax &&
               position.y >= touchZonePixels.yMin && position.y < touchZonePixels.yMax;
    }

    public void HandleTouches()
    {
        int count = Input.touchCount;
        if (count == 0)
        {
            if (!released)
            {
                Release();
                released = true;
            }
            return;
        }
        released = false;
        touchSeen = false;
        for (int i = 0; i < count; ++i)
        {
            Touch touch = Input.GetTouch(i);
            Vector2 adjusted = touch.position - touchOffsetPixels;
            // The zone holds the finger itself, not its offset point.
            bool inside = InTouchZone(touch.position);
            if (inside && fingerId == -1)
            {
                touchSeen = true;
                fingerId = touch.touchId;
                if (!baseAlwaysVisible)
                    StartCoroutine(FadeIn(baseTexture, baseFadeInTime, baseAlpha));
                if (!thumbAlwaysVisible)
                    StartCoroutine(FadeIn(thumbTexture, thumbFadeInTime, thumbAlpha));
                if (recentreOnTouch)
                    SetCentre(adjusted);
                else
                    MoveThumb(adjusted);
            }
            else if (inside && touch.touchId == fingerId)
            {
                touchSeen = true;
                MoveThumb(adjusted);
            }
            else if (touch.touchId == fingerId)
            {
                // A finger that slides out lets go; sliding back in is a new touch.
                Release();
                released = true;
            }
        }
        if (!touchSeen)
        {
            Release();
            released = true;
        }
    }

    public void MoveThumb(Vector2 position)
    {
        float distance = Vector2.Distance(position, centre);
        angle = Mathf.Atan2(position.x - centre.x, position.y - centre.y);
        direction = new Vector2(Mathf.Sin(angle), Mathf.Cos(angle));
        Rect inset = thumbTexture.pixelInset;
        if (radiusPixels < distance)
        {
            magnitude = 1f;
            inset.x = radiusPixels * Mathf.Sin(angle);
            inset.y = radiusPixels * Mathf.Cos(angle);
        }
        else
        {
            switch (responseCurve)
            {
                case StickResponseCurve.Linear:
                    magnitude = Relative(distance);
                    break;
                case StickResponseCurve.Squared:
                    magnitude = Relative(distance * distance, radiusPixels * radiusPixels);
                    break;
                case StickResponseCurve.Exponential:
                    magnitude = (Mathf.Exp(Relative(distance)) - 1f) / (Mathf.Exp(1f) - 1f);
                    break;
                default:
                    Debug.Log(GameTexts.ResponseCurveLog + responseCurve);
                    break;
            }
            inset.x = position.x - centre.x;
            inset.y = position.y - centre.y;
        }
        thumbTexture.pixelInset = inset;
        IInputSwitch partner = linkedControl as IInputSwitch;
        if (linkedControl && partner != null)
            partner.SetInputEnabled(true);
    }

    float Relative(float distance) { return Relative(distance, radiusPixels); }

    // A joystick of no radius with the finger on its centre would give 0 / 0.
    static float Relative(float part, float whole)
    {
        return part == 0f ? 0f : part / whole;
    }

    public void SetCentre(Vector2 position)
    {
        float width = Screen.width, height = Screen.height;
        Vector3 basePosition = baseTransform.position;
        baseTransform.position = new Vector3(position.x / width, position.y / height, basePosition.z);
        Vector3 thumbPosition = thumbTransform.position;
        thumbTransform.position = new Vector3(position.x / width, position.y / height, thumbPosition.z);
        centre = position;
    }

    public void Release()
    {
        IInputSwitch partner = linkedControl as IInputSwitch;
        if (linkedControl && partner != null)
            partner.SetInputEnabled(false);
        StartCoroutine(ReturnThumb(returnTime));
        magnitude = 0f;
        angle = 0f;
        direction = Vector2.zero;
        fingerId = -1;
        if (!baseAlwaysVisible)
            StartCoroutine(FadeOut(baseTexture, baseFadeOutTime, 0f));
        if (!thumbAlwaysVisible)
            StartCoroutine(FadeOut(thumbTexture, thumbFadeOutTime, 0f));
    }

    public IEnumerator ReturnThumb(float duration)
    {
        Rect start = thumbTexture.pixelInset;
        float x0 = start.x, y0 = start.y;
        float t = 0f;
        while (t <= duration)
        {
            t += Time.deltaTime;
            float f = Mathf.Clamp(t / duration, 0f, 1f);
            Rect inset = thumbTexture.pixelInset;
            inset.x = x0 - x0 * f;
            inset.y = y0 - y0 * f;
            thumbTexture.pixelInset = inset;
            yield return null;
        }
    }

    public IEnumerator FadeIn(GUITexture texture, float duration, float target)
    {
        float a0 = texture.color.a;
        float t = 0f;
        while (t <= duration)
        {
            t += Time.deltaTime;
            SetAlpha(texture, a0 + (target - a0) * (t / duration));
            yield return new WaitForSeconds(0.01f);
        }
        SetAlpha(texture, target);
    }

    public IEnumerator FadeOut(GUITexture texture, float duration, float target)
    {
        float a0 = texture.color.a;
        float t = 0f;
        while (t <= duration)
        {
            t += Time.deltaTime;
            SetAlpha(texture, a0 + (target - a0) * (t / duration));
            yield return null;
        }
        SetAlpha(texture, target);
    }

    static void SetAlpha(GUITexture texture, float alpha)
    {
        Color colour = texture.color;
        colour.a = alpha;
        texture.color = colour;
    }
}
