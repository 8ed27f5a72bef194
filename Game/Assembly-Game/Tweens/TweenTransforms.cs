// The transform kinds of the tween component: move (along a path, to a
// point, by an offset), scale, rotate, look, shake and punch. Each set-up
// fills vec3Values from the table and the object's present pose and picks
// the step that applies one frame; LookTowardsTarget turns a moving,
// shaking or punched object towards its look target after the frame.
//
// Slots are 0 start, 1 end, 2 current; the relative kinds keep the offset
// applied so far in slot 3 (a loop's restart keeps it, so its first frame
// moves the object back by the whole offset), and the moves that may be
// turned by a look keep the Euler angles of their set-up (slot 3 or 4).
using System;
using VornaEngine;

public partial class TweenComponent
{
    // --- Dispatch ---

    partial void SetUpTransformTargets()
    {
        switch (kind)
        {
        case GameTexts.KindMove:
            if (method == GameTexts.MethodTo)
            {
                if (args.Contains(GameTexts.KeyPath))
                {
                    SetUpPathTargets();
                    apply = ApplyPathStep;
                }
                else
                {
                    SetUpPositionToTargets();
                    apply = ApplyPositionToStep;
                }
            }
            else if (method == GameTexts.MethodBy || method == GameTexts.MethodAdd)
            {
                SetUpPositionByTargets();
                apply = ApplyPositionByStep;
            }
            break;
        case GameTexts.KindScale:
            if (method == GameTexts.MethodTo)
            {
                SetUpScaleToTargets();
                apply = ApplyScaleStep;
            }
            else if (method == GameTexts.MethodBy)
            {
                SetUpScaleByTargets();
                apply = ApplyScaleStep;
            }
            else if (method == GameTexts.MethodAdd)
            {
                SetUpScaleAddTargets();
                apply = ApplyScaleStep;
            }
            break;
        case GameTexts.KindRotate:
            if (method == GameTexts.MethodTo)
            {
                SetUpRotationToTargets();
                apply = ApplyRotationToStep;
            }
            else if (method == GameTexts.MethodAdd)
            {
                SetUpRotationAddTargets();
                apply = ApplyRotationAddStep;
            }
            else if (method == GameTexts.MethodBy)
            {
                SetUpRotationByTargets();
                apply = ApplyRotationAddStep;
            }
            break;
        case GameTexts.KindShake:
            if (method == GameTexts.MethodPosition)
            {
                SetUpShakePositionTargets();
                apply = ApplyShakePositionStep;
            }
            else if (method == GameTexts.MethodScale)
            {
                SetUpShakeScaleTargets();
                apply = ApplyShakeScaleStep;
            }
            else if (method == GameTexts.MethodRotation)
            {
                SetUpShakeRotationTargets();
                apply = ApplyShakeRotationStep;
            }
            break;
        case GameTexts.KindPunch:
            if (method == GameTexts.MethodPosition)
            {
                SetUpPunchPositionTargets();
                apply = ApplyPunchPositionStep;
            }
            else if (method == GameTexts.MethodRotation)
            {
                SetUpPunchRotationTargets();
                apply = ApplyPunchRotationStep;
            }
            else if (method == GameTexts.MethodScale)
            {
                SetUpPunchScaleTargets();
                apply = ApplyPunchScaleStep;
            }
            break;
        case GameTexts.KindLook:
            if (method == GameTexts.MethodTo)
            {
                SetUpLookToTargets();
                apply = ApplyLookToStep;
            }
            break;
        }
    }

    partial void LookTowardsTarget()
    {
        UpdateLook(gameObject, args);
    }

    // --- Reading the table ---

    // The x, y and z keys, each replacing (or, through combine, changing)
    // one component of value when present.
    Vector3 ComponentsFromKeys(Vector3 value, Func<float, float, float> combine)
    {
        if (args.Contains(GameTexts.KeyX))
            value.x = combine(value.x, (float)args[GameTexts.KeyX]);
        if (args.Contains(GameTexts.KeyY))
            value.y = combine(value.y, (float)args[GameTexts.KeyY]);
        if (args.Contains(GameTexts.KeyZ))
            value.z = combine(value.z, (float)args[GameTexts.KeyZ]);
        return value;
    }

    static float Replace(float present, float given) { return given; }
    static float Add(float present, float given) { return present + given; }
    static float Multiply(float present, float given) { return present * given; }

    // The amount key, or else the x, y and z keys, over zero.
    Vector3 AmountFromKeys()
    {
        if (args.Contains(GameTexts.KeyAmount))
            return (Vector3)args[GameTexts.KeyAmount];
        return ComponentsFromKeys(Vector3.zero, Replace);
    }

    Vector3 PresentPosition() { return useLocal ? cachedTransform.localPosition : cachedTransform.position; }
    Vector3 PresentEulerAngles() { return useLocal ? cachedTransform.localEulerAngles : cachedTransform.eulerAngles; }

    Vector3 UpVector()
    {
        object up = args[GameTexts.KeyUp];
        return up is Vector3 ? (Vector3)up : TweenDefaults.up;
    }

    // Turns the transform to a transform or point; any other value turns nothing.
    static void TurnTowards(Transform turned, object lookTarget, Vector3 up)
    {
        if (lookTarget != null && lookTarget.GetType() == typeof(Transform))
            turned.LookAt((Transform)lookTarget, up);
        else if (lookTarget != null && lookTarget.GetType() == typeof(Vector3))
            turned.LookAt((Vector3)lookTarget, up);
    }

    // Keeps only the rotation about the named axis: the other two
    // components come back from before.
    static Vector3 RestrictToAxis(Vector3 turned, Vector3 before, object axis)
    {
        var name = axis as string;
        if (name == GameTexts.KeyX)
            return new Vector3(turned.x, before.y, before.z);
        if (name == GameTexts.KeyY)
            return new Vector3(before.x, turned.y, before.z);
        if (name == GameTexts.KeyZ)
            return new Vector3(before.x, before.y, turned.z);
        return turned;
    }

    // --- Set-ups ---

    void SetUpPathTargets()
    {
        Vector3[] supplied = PathPoints(args[GameTexts.KeyPath]);
        if (supplied.Length == 0)
        {
            // Nothing to compare the object with or to follow.
            Debug.LogLevel2(GameTexts.TweenPathOnePointError);
            Retire();
            return;
        }
        if (supplied.Length == 1)
        {
            Debug.LogLevel2(GameTexts.TweenPathOnePointError);
            Retire();
        }
        bool startLeg = cachedTransform.position != supplied[0] &&
                        (!args.Contains(GameTexts.KeyStartLeg) || (bool)args[GameTexts.KeyStartLeg]);
        int extra = startLeg ? 3 : 2;
        var control = new Vector3[supplied.Length + extra];
        if (startLeg)
        {
            control[1] = cachedTransform.position;
            Array.Copy(supplied, 0, control, 2, supplied.Length);
        }
        else
            Array.Copy(supplied, 0, control, 1, supplied.Length);
        int last = control.Length - 1;
        control[0] = control[1] + (control[1] - control[2]);
        control[last] = control[last - 1] + (control[last - 1] - control[last - 2]);
        if (control[1] == control[last - 1])
        {
            var closed = new Vector3[control.Length];
            Array.Copy(control, closed, control.Length);
            closed[0] = closed[last - 2];
            closed[last] = closed[2];
            control = closed;
        }
        vec3Values = control;
        spline = new PathSpline(vec3Values);
        if (args.Contains(GameTexts.KeySpeed))
            duration = MeasurePath(vec3Values) / (float)args[GameTexts.KeySpeed];
    }

    // A point array is copied; otherwise the value is a transform array,
    // read now.
    static Vector3[] PathPoints(object path)
    {
        var points = path as Vector3[];
        if (points != null)
            return (Vector3[])points.Clone();
        return WorldPositions((Transform[])path);
    }

    void SetUpPositionToTargets()
    {
        vec3Values = new Vector3[3];
        vec3Values[0] = vec3Values[1] = PresentPosition();
        if (args.Contains(GameTexts.KeyPosition))
        {
            object position = args[GameTexts.KeyPosition];
            if (position is Transform)
                vec3Values[1] = ((Transform)position).position;
            else if (position is Vector3)
                vec3Values[1] = (Vector3)position;
        }
        else
            vec3Values[1] = ComponentsFromKeys(vec3Values[1], Replace);
        FaceEndWhenAsked();
        ApplySpeed(Vector3.Distance(vec3Values[0], vec3Values[1]));
    }

    void FaceEndWhenAsked()
    {
        if (args.Contains(GameTexts.KeyFaceEnd) && (bool)args[GameTexts.KeyFaceEnd])
            args[GameTexts.KeyLookTarget] = vec3Values[1];
    }

    void SetUpPositionByTargets()
    {
        vec3Values = new Vector3[6];
        vec3Values[4] = cachedTransform.eulerAngles;
        vec3Values[0] = vec3Values[1] = vec3Values[3] = cachedTransform.position;
        if (args.Contains(GameTexts.KeyAmount))
            vec3Values[1] = vec3Values[0] + (Vector3)args[GameTexts.KeyAmount];
        else
            vec3Values[1] = ComponentsFromKeys(vec3Values[0], Add);
        FaceEndWhenAsked();
        ApplySpeed(Vector3.Distance(vec3Values[0], vec3Values[1]));
    }

    void SetUpScaleToTargets()
    {
        vec3Values = new Vector3[3];
        vec3Values[0] = vec3Values[1] = cachedTransform.localScale;
        if (args.Contains(GameTexts.KeyScale))
        {
            object scale = args[GameTexts.KeyScale];
            if (scale is Transform)
                vec3Values[1] = ((Transform)scale).localScale;
            else if (scale is Vector3)
                vec3Values[1] = (Vector3)scale;
        }
        else
            vec3Values[1] = ComponentsFromKeys(vec3Values[1], Replace);
        ApplySpeed(Vector3.Distance(vec3Values[0], vec3Values[1]));
    }

    void SetUpScaleByTargets()
    {
        vec3Values = new Vector3[3];
        vec3Values[0] = vec3Values[1] = cachedTransform.localScale;
        if (args.Contains(GameTexts.KeyAmount))
            vec3Values[1] = Vector3.Scale(vec3Values[1], (Vector3)args[GameTexts.KeyAmount]);
        else
            vec3Values[1] = ComponentsFromKeys(vec3Values[1], Multiply);
        ApplySpeed(Vector3.Distance(vec3Values[0], vec3Values[1]));
    }

    void SetUpScaleAddTargets()
    {
        vec3Values = new Vector3[3];
        vec3Values[0] = vec3Values[1] = cachedTransform.localScale;
        if (args.Contains(GameTexts.KeyAmount))
            vec3Values[1] += (Vector3)args[GameTexts.KeyAmount];
        else
            vec3Values[1] = ComponentsFromKeys(vec3Values[1], Add);
        ApplySpeed(Vector3.Distance(vec3Values[0], vec3Values[1]));
    }

    void SetUpRotationToTargets()
    {
        vec3Values = new Vector3[3];
        vec3Values[0] = vec3Values[1] = PresentEulerAngles();
        if (args.Contains(GameTexts.KeyRotation))
        {
            object rotation = args[GameTexts.KeyRotation];
            if (rotation is Transform)
                vec3Values[1] = ((Transform)rotation).eulerAngles;
            else if (rotation is Vector3)
                vec3Values[1] = (Vector3)rotation;
        }
        else
            vec3Values[1] = ComponentsFromKeys(vec3Values[1], Replace);
        vec3Values[1] = ShorterWay(vec3Values[0], vec3Values[1]);
        ApplySpeed(Vector3.Distance(vec3Values[0], vec3Values[1]));
    }

    static Vector3 ShorterWay(Vector3 start, Vector3 end)
    {
        return new Vector3(LerpAngleDegrees(start.x, end.x, 1f), LerpAngleDegrees(start.y, end.y, 1f),
                           LerpAngleDegrees(start.z, end.z, 1f));
    }

    void SetUpRotationAddTargets()
    {
        vec3Values = new Vector3[5];
        vec3Values[0] = vec3Values[1] = vec3Values[3] = cachedTransform.eulerAngles;
        if (args.Contains(GameTexts.KeyAmount))
            vec3Values[1] += (Vector3)args[GameTexts.KeyAmount];
        else
            vec3Values[1] = ComponentsFromKeys(vec3Values[1], Add);
        ApplySpeed(Vector3.Distance(vec3Values[0], vec3Values[1]));
    }

    static float AddTurns(float present, float turns) { return present + 360f * turns; }

    void SetUpRotationByTargets()
    {
        vec3Values = new Vector3[4];
        vec3Values[0] = vec3Values[1] = vec3Values[3] = cachedTransform.eulerAngles;
        if (args.Contains(GameTexts.KeyAmount))
            vec3Values[1] += Vector3.Scale((Vector3)args[GameTexts.KeyAmount], new Vector3(360f, 360f, 360f));
        else
            vec3Values[1] = ComponentsFromKeys(vec3Values[1], AddTurns);
        ApplySpeed(Vector3.Distance(vec3Values[0], vec3Values[1]));
    }

    void SetUpShakePositionTargets()
    {
        vec3Values = new Vector3[4];
        vec3Values[3] = cachedTransform.eulerAngles;
        vec3Values[0] = cachedTransform.position;
        vec3Values[1] = AmountFromKeys();
    }

    void SetUpShakeScaleTargets()
    {
        vec3Values = new Vector3[3];
        vec3Values[0] = cachedTransform.localScale;
        vec3Values[1] = AmountFromKeys();
    }

    void SetUpShakeRotationTargets()
    {
        vec3Values = new Vector3[3];
        vec3Values[0] = cachedTransform.eulerAngles;
        vec3Values[1] = AmountFromKeys();
    }

    void SetUpPunchPositionTargets()
    {
        vec3Values = new Vector3[5];
        vec3Values[4] = cachedTransform.eulerAngles;
        vec3Values[0] = cachedTransform.position;
        vec3Values[1] = AmountFromKeys();
    }

    void SetUpPunchRotationTargets()
    {
        vec3Values = new Vector3[4];
        vec3Values[0] = cachedTransform.eulerAngles;
        vec3Values[1] = AmountFromKeys();
    }

    void SetUpPunchScaleTargets()
    {
        vec3Values = new Vector3[3];
        vec3Values[0] = cachedTransform.localScale;
        vec3Values[1] = AmountFromKeys();
    }

    void SetUpLookToTargets()
    {
        vec3Values = new Vector3[3];
        vec3Values[0] = cachedTransform.eulerAngles;
        if (args.Contains(GameTexts.KeyLookTarget))
            TurnTowards(cachedTransform, args[GameTexts.KeyLookTarget], UpVector());
        else
        {
            // The set-up goes on: the end is the start.
            Debug.LogLevel2(GameTexts.TweenLookTargetMissingError);
            Retire();
        }
        vec3Values[1] = cachedTransform.eulerAngles;
        cachedTransform.eulerAngles = vec3Values[0];
        if (args.Contains(GameTexts.KeyAxis))
            vec3Values[1] = RestrictToAxis(vec3Values[1], vec3Values[0], args[GameTexts.KeyAxis]);
        vec3Values[1] = ShorterWay(vec3Values[0], vec3Values[1]);
        ApplySpeed(Vector3.Distance(vec3Values[0], vec3Values[1]));
    }

    // --- Steps ---

    void EaseSlots()
    {
        vec3Values[2] = new Vector3(ease(vec3Values[0].x, vec3Values[1].x, progress),
                                    ease(vec3Values[0].y, vec3Values[1].y, progress),
                                    ease(vec3Values[0].z, vec3Values[1].z, progress));
    }

    void SetPosition(Vector3 position)
    {
        if (useLocal)
            cachedTransform.localPosition = position;
        else
            cachedTransform.position = position;
    }

    void SetRotation(Vector3 eulerAngles)
    {
        if (useLocal)
            cachedTransform.localRotation = Quaternion.Euler(eulerAngles);
        else
            cachedTransform.rotation = Quaternion.Euler(eulerAngles);
    }

    // A rigid body reaches the frame's pose through the physics step: the
    // transform goes back to where it was and the body is asked to move.
    void HandPositionToBody()
    {
        postUpdatePosition = cachedTransform.position;
        if (!usePhysics)
            return;
        cachedTransform.position = preUpdatePosition;
        var body = (Rigidbody)GetComponent(typeof(Rigidbody));
        if (body != null)
            body.MovePosition(postUpdatePosition);
    }

    void HandRotationToBody()
    {
        postUpdatePosition = cachedTransform.eulerAngles;
        if (!usePhysics)
            return;
        cachedTransform.eulerAngles = preUpdatePosition;
        var body = (Rigidbody)GetComponent(typeof(Rigidbody));
        if (body != null)
            body.MoveRotation(Quaternion.Euler(postUpdatePosition));
    }

    // A look may have turned the object since the set-up: a translation in
    // self space follows the orientation saved then.
    bool TurnToSaved(int savedSlot, out Vector3 present)
    {
        present = Vector3.zero;
        if (!args.Contains(GameTexts.KeyLookTarget))
            return false;
        present = cachedTransform.eulerAngles;
        cachedTransform.eulerAngles = vec3Values[savedSlot];
        return true;
    }

    void ApplyPathStep()
    {
        preUpdatePosition = cachedTransform.position;
        float t = ease(0f, 1f, progress);
        SetPosition(spline.PointAt(Mathf.Clamp(t, 0f, 1f)));
        if (args.Contains(GameTexts.KeyOrientToPath) && (bool)args[GameTexts.KeyOrientToPath])
        {
            float lookAhead = args.Contains(GameTexts.KeyLookAhead) ? (float)args[GameTexts.KeyLookAhead]
                                                                      : TweenDefaults.lookAheadFraction;
            float ahead = ease(0f, 1f, Mathf.Min(1f, progress + lookAhead));
            args[GameTexts.KeyLookTarget] = spline.PointAt(Mathf.Clamp(ahead, 0f, 1f));
        }
        HandPositionToBody();
    }

    void ApplyPositionToStep()
    {
        preUpdatePosition = cachedTransform.position;
        EaseSlots();
        SetPosition(vec3Values[2]);
        if (progress == 1f)
            SetPosition(vec3Values[1]);
        HandPositionToBody();
    }

    void ApplyPositionByStep()
    {
        preUpdatePosition = cachedTransform.position;
        Vector3 present;
        bool turned = TurnToSaved(4, out present);
        EaseSlots();
        cachedTransform.Translate(vec3Values[2] - vec3Values[3], space);
        vec3Values[3] = vec3Values[2];
        if (turned)
            cachedTransform.eulerAngles = present;
        HandPositionToBody();
    }

    void ApplyScaleStep()
    {
        EaseSlots();
        cachedTransform.localScale = vec3Values[2];
        if (progress == 1f)
            cachedTransform.localScale = vec3Values[1];
    }

    void ApplyLookToStep()
    {
        EaseSlots();
        SetRotation(vec3Values[2]);
    }

    void ApplyRotationToStep()
    {
        preUpdatePosition = cachedTransform.eulerAngles;
        EaseSlots();
        SetRotation(vec3Values[2]);
        if (progress == 1f)
            SetRotation(vec3Values[1]);
        HandRotationToBody();
    }

    void ApplyRotationAddStep()
    {
        preUpdatePosition = cachedTransform.eulerAngles;
        EaseSlots();
        cachedTransform.Rotate(vec3Values[2] - vec3Values[3], space);
        vec3Values[3] = vec3Values[2];
        HandRotationToBody();
    }

    // Dies out towards the end: the last frame adds nothing.
    void ShakeOffset()
    {
        float damping = 1f - progress;
        Vector3 amount = vec3Values[1];
        vec3Values[2] = new Vector3(VornaEngine.Random.Range(-amount.x * damping, amount.x * damping),
                                    VornaEngine.Random.Range(-amount.y * damping, amount.y * damping),
                                    VornaEngine.Random.Range(-amount.z * damping, amount.z * damping));
    }

    void ApplyShakePositionStep()
    {
        preUpdatePosition = cachedTransform.position;
        Vector3 present;
        bool turned = TurnToSaved(3, out present);
        SetPosition(vec3Values[0]);
        ShakeOffset();
        if (useLocal)
            cachedTransform.localPosition += vec3Values[2];
        else
            cachedTransform.position += vec3Values[2];
        if (turned)
            cachedTransform.eulerAngles = present;
        HandPositionToBody();
    }

    void ApplyShakeScaleStep()
    {
        cachedTransform.localScale = vec3Values[0];
        ShakeOffset();
        cachedTransform.localScale += vec3Values[2];
    }

    void ApplyShakeRotationStep()
    {
        preUpdatePosition = cachedTransform.eulerAngles;
        cachedTransform.eulerAngles = vec3Values[0];
        ShakeOffset();
        cachedTransform.Rotate(vec3Values[2], space);
        HandRotationToBody();
    }

    // An axis without an amount (0, or not a number) keeps its slot 2.
    void PunchValues()
    {
        Vector3 amount = vec3Values[1], value = vec3Values[2];
        value.x = PunchComponent(amount.x, value.x);
        value.y = PunchComponent(amount.y, value.y);
        value.z = PunchComponent(amount.z, value.z);
        vec3Values[2] = value;
    }

    float PunchComponent(float amount, float kept)
    {
        if (amount > 0f)
            return PunchCurve(amount, progress);
        if (amount < 0f)
            return -PunchCurve(Mathf.Abs(amount), progress);
        return kept;
    }

    void ApplyPunchPositionStep()
    {
        preUpdatePosition = cachedTransform.position;
        Vector3 present;
        bool turned = TurnToSaved(4, out present);
        PunchValues();
        cachedTransform.Translate(vec3Values[2] - vec3Values[3], space);
        vec3Values[3] = vec3Values[2];
        if (turned)
            cachedTransform.eulerAngles = present;
        HandPositionToBody();
    }

    void ApplyPunchRotationStep()
    {
        preUpdatePosition = cachedTransform.eulerAngles;
        PunchValues();
        cachedTransform.Rotate(vec3Values[2] - vec3Values[3], space);
        vec3Values[3] = vec3Values[2];
        HandRotationToBody();
    }

    void ApplyPunchScaleStep()
    {
        PunchValues();
        cachedTransform.localScale = vec3Values[0] + vec3Values[2];
    }
}
