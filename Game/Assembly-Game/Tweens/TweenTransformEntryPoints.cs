// How scripts start the transform tweens, and the look helper that turns
// an object a little towards its target at each call.
//
// Each table operation works on the normalised copy of the caller's table,
// sets the kind and method and launches. The from-operations put the
// object at the start at once and store its present state as the end.
using System;
using System.Collections;
using VornaEngine;

public partial class TweenComponent
{
    // A move by nothing over no time: the object gets a tween component at once.
    public static void InitTarget(GameObject target)
    {
        TweenPositionBy(target, Vector3.zero, 0f);
    }

    static void Launch(GameObject target, Hashtable args, string kind, string method)
    {
        args[GameTexts.KeyKind] = kind;
        args[GameTexts.KeyMethod] = method;
        StartNewTween(target, args);
    }

    static Vector3 UpOf(Hashtable args)
    {
        return args.Contains(GameTexts.KeyUp) ? (Vector3)args[GameTexts.KeyUp] : TweenDefaults.up;
    }

    static bool LocalOf(Hashtable args)
    {
        return args.Contains(GameTexts.KeyLocal) ? (bool)args[GameTexts.KeyLocal] : TweenDefaults.isLocal;
    }

    // A transform under the operation's own key is copied now: moving it
    // later does not change the tween.
    static void CopyTransformTarget(Hashtable args, string key, bool forLook)
    {
        var source = args[key] as Transform;
        if (source == null)
            return;
        Vector3 position = source.position, angles = source.eulerAngles, scale = source.localScale;
        args[GameTexts.KeyPosition] = new Vector3(position.x, position.y, position.z);
        args[GameTexts.KeyRotation] = new Vector3(angles.x, angles.y, angles.z);
        if (!forLook)
            args[GameTexts.KeyScale] = new Vector3(scale.x, scale.y, scale.z);
    }

    // The value under key (a transform's world position or local scale
    // through read, or a point itself), or else present with the x, y and
    // z keys replacing components.
    static Vector3 StartFrom(Hashtable args, string key, Vector3 present, Func<Transform, Vector3> read)
    {
        if (args.Contains(key))
        {
            object value = args[key];
            if (value is Transform)
                return read((Transform)value);
            if (value is Vector3)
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

    // --- Look ---

    public static void TweenLookFrom(GameObject target, Vector3 lookTarget, float seconds)
    {
        TweenLookFrom(target, BuildArgs(GameTexts.KeyLookTarget, lookTarget, GameTexts.KeyDuration, seconds));
    }

    public static void TweenLookFrom(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
        Transform turned = target.transform;
        Vector3 kept = turned.eulerAngles;
        TurnTowards(turned, args[GameTexts.KeyLookTarget], UpOf(args));
        if (args.Contains(GameTexts.KeyAxis))
            turned.eulerAngles = RestrictToAxis(turned.eulerAngles, kept, args[GameTexts.KeyAxis]);
        args[GameTexts.KeyRotation] = kept;
        Launch(target, args, GameTexts.KindRotate, GameTexts.MethodTo);
    }

    public static void TweenLookTo(GameObject target, Vector3 lookTarget, float seconds)
    {
        TweenLookTo(target, BuildArgs(GameTexts.KeyLookTarget, lookTarget, GameTexts.KeyDuration, seconds));
    }

    public static void TweenLookTo(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
        CopyTransformTarget(args, GameTexts.KeyLookTarget, true);
        Launch(target, args, GameTexts.KindLook, GameTexts.MethodTo);
    }

    // --- Position ---

    public static void TweenPositionTo(GameObject target, Vector3 position, float seconds)
    {
        TweenPositionTo(target, BuildArgs(GameTexts.KeyPosition, position, GameTexts.KeyDuration, seconds));
    }

    public static void TweenPositionTo(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
        CopyTransformTarget(args, GameTexts.KeyPosition, false);
        Launch(target, args, GameTexts.KindMove, GameTexts.MethodTo);
    }

    public static void TweenPositionFrom(GameObject target, Vector3 position, float seconds)
    {
        TweenPositionFrom(target, BuildArgs(GameTexts.KeyPosition, position, GameTexts.KeyDuration, seconds));
    }

    public static void TweenPositionFrom(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
        Transform moved = target.transform;
        bool local = LocalOf(args);
        if (args.Contains(GameTexts.KeyPath))
        {
            Vector3[] supplied = PathPoints(args[GameTexts.KeyPath]);
            if (supplied[supplied.Length - 1] != moved.position)
            {
                // The path ends where the object is now.
                var path = new Vector3[supplied.Length + 1];
                Array.Copy(supplied, path, supplied.Length);
                path[supplied.Length] = local ? moved.localPosition : moved.position;
                args[GameTexts.KeyPath] = path;
            }
            else
                args[GameTexts.KeyPath] = supplied;
            if (local)
                moved.localPosition = supplied[0];
            else
                moved.position = supplied[0];
        }
        else
        {
            Vector3 initial = local ? moved.localPosition : moved.position;
            Vector3 start = StartFrom(args, GameTexts.KeyPosition, initial, t => t.position);
            if (local)
                moved.localPosition = start;
            else
                moved.position = start;
            args[GameTexts.KeyPosition] = initial;
        }
        Launch(target, args, GameTexts.KindMove, GameTexts.MethodTo);
    }

    public static void TweenPositionAdd(GameObject target, Vector3 amount, float seconds)
    {
        TweenPositionAdd(target, BuildArgs(GameTexts.KeyAmount, amount, GameTexts.KeyDuration, seconds));
    }

    public static void TweenPositionAdd(GameObject target, Hashtable args)
    {
        Launch(target, NormalizeArgs(args), GameTexts.KindMove, GameTexts.MethodAdd);
    }

    public static void TweenPositionBy(GameObject target, Vector3 amount, float seconds)
    {
        TweenPositionBy(target, BuildArgs(GameTexts.KeyAmount, amount, GameTexts.KeyDuration, seconds));
    }

    public static void TweenPositionBy(GameObject target, Hashtable args)
    {
        Launch(target, NormalizeArgs(args), GameTexts.KindMove, GameTexts.MethodBy);
    }

    // --- Scale ---

    public static void TweenScaleTo(GameObject target, Vector3 scale, float seconds)
    {
        TweenScaleTo(target, BuildArgs(GameTexts.KeyScale, scale, GameTexts.KeyDuration, seconds));
    }

    public static void TweenScaleTo(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
        CopyTransformTarget(args, GameTexts.KeyScale, false);
        Launch(target, args, GameTexts.KindScale, GameTexts.MethodTo);
    }

    public static void TweenScaleFrom(GameObject target, Vector3 scale, float seconds)
    {
        TweenScaleFrom(target, BuildArgs(GameTexts.KeyScale, scale, GameTexts.KeyDuration, seconds));
    }

    public static void TweenScaleFrom(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
        Transform scaled = target.transform;
        Vector3 initial = scaled.localScale;
        scaled.localScale = StartFrom(args, GameTexts.KeyScale, initial, t => t.localScale);
        args[GameTexts.KeyScale] = initial;
        Launch(target, args, GameTexts.KindScale, GameTexts.MethodTo);
    }

    public static void TweenScaleAdd(GameObject target, Vector3 amount, float seconds)
    {
        TweenScaleAdd(target, BuildArgs(GameTexts.KeyAmount, amount, GameTexts.KeyDuration, seconds));
    }

    public static void TweenScaleAdd(GameObject target, Hashtable args)
    {
        Launch(target, NormalizeArgs(args), GameTexts.KindScale, GameTexts.MethodAdd);
    }

    public static void TweenScaleBy(GameObject target, Vector3 amount, float seconds)
    {
        TweenScaleBy(target, BuildArgs(GameTexts.KeyAmount, amount, GameTexts.KeyDuration, seconds));
    }

    public static void TweenScaleBy(GameObject target, Hashtable args)
    {
        Launch(target, NormalizeArgs(args), GameTexts.KindScale, GameTexts.MethodBy);
    }

    // --- Rotation (Euler degrees; by counts whole turns) ---

    public static void TweenRotationTo(GameObject target, Vector3 eulerAngles, float seconds)
    {
        TweenRotationTo(target, BuildArgs(GameTexts.KeyRotation, eulerAngles, GameTexts.KeyDuration, seconds));
    }

    public static void TweenRotationTo(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
        CopyTransformTarget(args, GameTexts.KeyRotation, false);
        Launch(target, args, GameTexts.KindRotate, GameTexts.MethodTo);
    }

    public static void TweenRotationFrom(GameObject target, Vector3 eulerAngles, float seconds)
    {
        TweenRotationFrom(target, BuildArgs(GameTexts.KeyRotation, eulerAngles, GameTexts.KeyDuration, seconds));
    }

    public static void TweenRotationFrom(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
        Transform turned = target.transform;
        bool local = LocalOf(args);
        Vector3 initial = local ? turned.localEulerAngles : turned.eulerAngles;
        Vector3 start = StartFrom(args, GameTexts.KeyRotation, initial, t => t.eulerAngles);
        if (local)
            turned.localEulerAngles = start;
        else
            turned.eulerAngles = start;
        args[GameTexts.KeyRotation] = initial;
        Launch(target, args, GameTexts.KindRotate, GameTexts.MethodTo);
    }

    public static void TweenRotationAdd(GameObject target, Vector3 degrees, float seconds)
    {
        TweenRotationAdd(target, BuildArgs(GameTexts.KeyAmount, degrees, GameTexts.KeyDuration, seconds));
    }

    public static void TweenRotationAdd(GameObject target, Hashtable args)
    {
        Launch(target, NormalizeArgs(args), GameTexts.KindRotate, GameTexts.MethodAdd);
    }

    public static void TweenRotationBy(GameObject target, Vector3 turns, float seconds)
    {
        TweenRotationBy(target, BuildArgs(GameTexts.KeyAmount, turns, GameTexts.KeyDuration, seconds));
    }

    public static void TweenRotationBy(GameObject target, Hashtable args)
    {
        Launch(target, NormalizeArgs(args), GameTexts.KindRotate, GameTexts.MethodBy);
    }

    // --- Shakes ---

    public static void TweenShakePosition(GameObject target, Vector3 amount, float seconds)
    {
        TweenShakePosition(target, BuildArgs(GameTexts.KeyAmount, amount, GameTexts.KeyDuration, seconds));
    }

    public static void TweenShakePosition(GameObject target, Hashtable args)
    {
        Launch(target, NormalizeArgs(args), GameTexts.KindShake, GameTexts.MethodPosition);
    }

    public static void TweenShakeScale(GameObject target, Vector3 amount, float seconds)
    {
        TweenShakeScale(target, BuildArgs(GameTexts.KeyAmount, amount, GameTexts.KeyDuration, seconds));
    }

    public static void TweenShakeScale(GameObject target, Hashtable args)
    {
        Launch(target, NormalizeArgs(args), GameTexts.KindShake, GameTexts.MethodScale);
    }

    public static void TweenShakeRotation(GameObject target, Vector3 amount, float seconds)
    {
        TweenShakeRotation(target, BuildArgs(GameTexts.KeyAmount, amount, GameTexts.KeyDuration, seconds));
    }

    public static void TweenShakeRotation(GameObject target, Hashtable args)
    {
        Launch(target, NormalizeArgs(args), GameTexts.KindShake, GameTexts.MethodRotation);
    }

    // --- Punches: always their own spring, whatever curve the caller named ---

    public static void TweenPunchPosition(GameObject target, Vector3 amount, float seconds)
    {
        TweenPunchPosition(target, BuildArgs(GameTexts.KeyAmount, amount, GameTexts.KeyDuration, seconds));
    }

    public static void TweenPunchPosition(GameObject target, Hashtable args)
    {
        LaunchPunch(target, args, GameTexts.MethodPosition);
    }

    public static void TweenPunchRotation(GameObject target, Vector3 amount, float seconds)
    {
        TweenPunchRotation(target, BuildArgs(GameTexts.KeyAmount, amount, GameTexts.KeyDuration, seconds));
    }

    public static void TweenPunchRotation(GameObject target, Hashtable args)
    {
        LaunchPunch(target, args, GameTexts.MethodRotation);
    }

    public static void TweenPunchScale(GameObject target, Vector3 amount, float seconds)
    {
        TweenPunchScale(target, BuildArgs(GameTexts.KeyAmount, amount, GameTexts.KeyDuration, seconds));
    }

    public static void TweenPunchScale(GameObject target, Hashtable args)
    {
        LaunchPunch(target, args, GameTexts.MethodScale);
    }

    static void LaunchPunch(GameObject target, Hashtable args, string method)
    {
        args = NormalizeArgs(args);
        args[GameTexts.KeyEase] = EaseKind.Punch;
        Launch(target, args, GameTexts.KindPunch, method);
    }

    // --- The look helper ---

    public static void UpdateLook(GameObject target, Vector3 lookTarget, float seconds)
    {
        UpdateLook(target, BuildArgs(GameTexts.KeyLookTarget, lookTarget, GameTexts.KeyDuration, seconds));
    }

    // One damped step from rest towards facing the look target; called
    // every frame it follows the target smoothly.
    public static void UpdateLook(GameObject target, Hashtable args)
    {
        NormalizeArgs(args);
        var slots = new Vector3[5];
        float smoothing;
        if (args.Contains(GameTexts.KeyLookTime))
            smoothing = (float)args[GameTexts.KeyLookTime] * TweenDefaults.updateTimeFraction;
        else if (args.Contains(GameTexts.KeyDuration))
            smoothing = (float)args[GameTexts.KeyDuration] * 0.15f * TweenDefaults.updateTimeFraction;
        else
            smoothing = TweenDefaults.smoothingTime;
        Transform turned = target.transform;
        slots[0] = turned.eulerAngles;
        if (!args.Contains(GameTexts.KeyLookTarget))
        {
            Debug.LogLevel2(GameTexts.TweenLookTargetMissingError);
            return;
        }
        object up = args[GameTexts.KeyUp];
        TurnTowards(turned, args[GameTexts.KeyLookTarget], up is Vector3 ? (Vector3)up : TweenDefaults.up);
        slots[1] = turned.eulerAngles;
        turned.eulerAngles = slots[0];
        slots[3].x = Mathf.SmoothDampAngle(slots[0].x, slots[1].x, ref slots[2].x, smoothing);
        slots[3].y = Mathf.SmoothDampAngle(slots[0].y, slots[1].y, ref slots[2].y, smoothing);
        slots[3].z = Mathf.SmoothDampAngle(slots[0].z, slots[1].z, ref slots[2].z, smoothing);
        turned.eulerAngles = slots[3];
        if (args.Contains(GameTexts.KeyAxis))
        {
            slots[4] = RestrictToAxis(turned.eulerAngles, slots[0], args[GameTexts.KeyAxis]);
            turned.eulerAngles = slots[4];
        }
    }
}
