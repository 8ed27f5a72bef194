// Helpers that move a value, or an object's colour, audio, rotation, scale
// or position, a little towards a target at each call. Called every frame
// with the current target they follow it smoothly, with no tween and no end.
//
// Each object helper takes one damped step from rest: its velocity starts
// at zero on every call, so the step depends only on the remaining
// distance, the smoothing time and the frame time. The smoothing time is
// the time key's value times updateTimeFraction, or smoothingTime without it.
using System.Collections;
using VornaEngine;

public partial class TweenComponent
{
    // --- Values ---

    public static float SmoothFloat(float current, float target, float speed)
    {
        return current + (target - current) * speed * Time.deltaTime;
    }

    public static Vector2 SmoothVector2(Vector2 current, Vector2 target, float speed)
    {
        return current + (target - current) * speed * Time.deltaTime;
    }

    public static Vector3 SmoothVector3(Vector3 current, Vector3 target, float speed)
    {
        return current + (target - current) * speed * Time.deltaTime;
    }

    public static Rect SmoothRect(Rect current, Rect target, float speed)
    {
        return new Rect(SmoothFloat(current.x, target.x, speed), SmoothFloat(current.y, target.y, speed),
                        SmoothFloat(current.width, target.width, speed),
                        SmoothFloat(current.height, target.height, speed));
    }

    static float SmoothingTime(Hashtable args)
    {
        return args.Contains(GameTexts.KeyDuration) ? (float)args[GameTexts.KeyDuration] * TweenDefaults.updateTimeFraction
                                                    : TweenDefaults.smoothingTime;
    }

    // --- Colour ---

    public static void UpdateColor(GameObject target, Color colour, float seconds)
    {
        UpdateColor(target, BuildArgs(GameTexts.KeyColor, colour, GameTexts.KeyDuration, seconds));
    }

    public static void UpdateColor(GameObject target, Hashtable args)
    {
        NormalizeArgs(args);
        var slots = new Color[4];
        if (WithChildren(args))
            foreach (Transform child in target.transform)
                UpdateColor(child.gameObject, args);
        float smoothing = SmoothingTime(args);

        slots[0] = ReadFirstColor(target);
        slots[1] = slots[0];
        if (args.Contains(GameTexts.KeyColor))
            slots[1] = (Color)args[GameTexts.KeyColor];
        else
            slots[1] = ReplaceChannels(slots[1], args);
        slots[3].r = Mathf.SmoothDamp(slots[0].r, slots[1].r, ref slots[2].r, smoothing);
        slots[3].g = Mathf.SmoothDamp(slots[0].g, slots[1].g, ref slots[2].g, smoothing);
        slots[3].b = Mathf.SmoothDamp(slots[0].b, slots[1].b, ref slots[2].b, smoothing);
        slots[3].a = Mathf.SmoothDamp(slots[0].a, slots[1].a, ref slots[2].a, smoothing);
        WriteFirstColor(target, slots[3]);
    }

    public static void UpdateFade(GameObject target, float alpha, float seconds)
    {
        UpdateFade(target, BuildArgs(GameTexts.KeyAlpha, alpha, GameTexts.KeyDuration, seconds));
    }

    // Without the alpha key the a key holds nothing, and reading it fails.
    public static void UpdateFade(GameObject target, Hashtable args)
    {
        args[GameTexts.KeyA] = args[GameTexts.KeyAlpha];
        UpdateColor(target, args);
    }

    // --- Audio ---

    public static void UpdateAudio(GameObject target, float volume, float pitch, float seconds)
    {
        UpdateAudio(target, BuildArgs(GameTexts.KeyVolume, volume, GameTexts.KeyPitch, pitch,
                                      GameTexts.KeyDuration, seconds));
    }

    public static void UpdateAudio(GameObject target, Hashtable args)
    {
        NormalizeArgs(args);
        var slots = new Vector2[4];
        float smoothing = SmoothingTime(args);
        AudioSource source;
        if (args.Contains(GameTexts.KeyAudioSource))
            source = (AudioSource)args[GameTexts.KeyAudioSource];
        else if (target.GetComponent(typeof(AudioSource)) != null)
            source = (AudioSource)target.GetComponent(typeof(AudioSource));
        else
        {
            Debug.LogLevel2(GameTexts.TweenAudioSourceMissingError);
            return;
        }
        slots[0] = new Vector2(source.volume, source.pitch);
        slots[1] = slots[0];
        if (args.Contains(GameTexts.KeyVolume))
            slots[1].x = (float)args[GameTexts.KeyVolume];
        if (args.Contains(GameTexts.KeyPitch))
            slots[1].y = (float)args[GameTexts.KeyPitch];
        slots[3].x = Mathf.SmoothDampAngle(slots[0].x, slots[1].x, ref slots[2].x, smoothing);
        slots[3].y = Mathf.SmoothDampAngle(slots[0].y, slots[1].y, ref slots[2].y, smoothing);
        source.volume = slots[3].x;
        source.pitch = slots[3].y;
    }

    // --- Rotation, scale and position ---

    public static void UpdateRotation(GameObject target, Vector3 eulerAngles, float seconds)
    {
        UpdateRotation(target, BuildArgs(GameTexts.KeyRotation, eulerAngles, GameTexts.KeyDuration, seconds));
    }

    // Without a usable rotation value the target is the zero rotation.
    public static void UpdateRotation(GameObject target, Hashtable args)
    {
        NormalizeArgs(args);
        Transform moved = target.transform;
        var slots = new Vector3[4];
        Vector3 before = moved.eulerAngles;
        float smoothing = SmoothingTime(args);
        bool local = LocalOf(args);
        slots[0] = local ? moved.localEulerAngles : moved.eulerAngles;
        if (args.Contains(GameTexts.KeyRotation))
        {
            object value = args[GameTexts.KeyRotation];
            if (value != null && value.GetType() == typeof(Transform))
                slots[1] = ((Transform)value).eulerAngles;
            else if (value != null && value.GetType() == typeof(Vector3))
                slots[1] = (Vector3)value;
        }
        slots[3].x = Mathf.SmoothDampAngle(slots[0].x, slots[1].x, ref slots[2].x, smoothing);
        slots[3].y = Mathf.SmoothDampAngle(slots[0].y, slots[1].y, ref slots[2].y, smoothing);
        slots[3].z = Mathf.SmoothDampAngle(slots[0].z, slots[1].z, ref slots[2].z, smoothing);
        if (local)
            moved.localEulerAngles = slots[3];
        else
            moved.eulerAngles = slots[3];

        var body = (Rigidbody)target.GetComponent(typeof(Rigidbody));
        if (body != null)
        {
            Vector3 after = moved.eulerAngles;
            moved.eulerAngles = before;
            body.MoveRotation(Quaternion.Euler(after));
        }
    }

    public static void UpdateScale(GameObject target, Vector3 scale, float seconds)
    {
        UpdateScale(target, BuildArgs(GameTexts.KeyScale, scale, GameTexts.KeyDuration, seconds));
    }

    public static void UpdateScale(GameObject target, Hashtable args)
    {
        NormalizeArgs(args);
        Transform scaled = target.transform;
        var slots = new Vector3[4];
        float smoothing = SmoothingTime(args);
        slots[0] = scaled.localScale;
        slots[1] = FollowTarget(args, GameTexts.KeyScale, slots[0], false);
        DampEach(slots, smoothing);
        scaled.localScale = slots[3];
    }

    public static void UpdatePosition(GameObject target, Vector3 position, float seconds)
    {
        UpdatePosition(target, BuildArgs(GameTexts.KeyPosition, position, GameTexts.KeyDuration, seconds));
    }

    // With orient-to-path the object first turns towards where it goes.
    public static void UpdatePosition(GameObject target, Hashtable args)
    {
        NormalizeArgs(args);
        Transform moved = target.transform;
        var slots = new Vector3[4];
        Vector3 before = moved.position;
        float smoothing = SmoothingTime(args);
        bool local = LocalOf(args);
        slots[0] = local ? moved.localPosition : moved.position;
        slots[1] = FollowTarget(args, GameTexts.KeyPosition, slots[0], true);
        DampEach(slots, smoothing);
        if (args.Contains(GameTexts.KeyOrientToPath) && (bool)args[GameTexts.KeyOrientToPath])
            args[GameTexts.KeyLookTarget] = slots[3];
        if (args.Contains(GameTexts.KeyLookTarget))
            UpdateLook(target, args);
        if (local)
            moved.localPosition = slots[3];
        else
            moved.position = slots[3];

        var body = (Rigidbody)target.GetComponent(typeof(Rigidbody));
        if (body != null)
        {
            Vector3 after = moved.position;
            moved.position = before;
            body.MovePosition(after);
        }
    }

    // The target under key (a transform's world position or local scale,
    // or a point itself; other values leave present), or without the key
    // present with the x, y and z keys replacing components.
    static Vector3 FollowTarget(Hashtable args, string key, Vector3 present, bool worldPosition)
    {
        if (args.Contains(key))
        {
            object value = args[key];
            if (value != null && value.GetType() == typeof(Transform))
                return worldPosition ? ((Transform)value).position : ((Transform)value).localScale;
            if (value != null && value.GetType() == typeof(Vector3))
                return (Vector3)value;
            return present;
        }
        if (args.Contains(GameTexts.KeyX))
            present.x = (float)args[GameTexts.KeyX];
        if (args.Contains(GameTexts.KeyY))
            present.y = (float)args[GameTexts.KeyY];
        if (args.Contains(GameTexts.KeyZ))
            present.z = (float)args[GameTexts.KeyZ];
        return present;
    }

    static void DampEach(Vector3[] slots, float smoothing)
    {
        slots[3].x = Mathf.SmoothDamp(slots[0].x, slots[1].x, ref slots[2].x, smoothing);
        slots[3].y = Mathf.SmoothDamp(slots[0].y, slots[1].y, ref slots[2].y, smoothing);
        slots[3].z = Mathf.SmoothDamp(slots[0].z, slots[1].z, ref slots[2].z, smoothing);
    }
}
