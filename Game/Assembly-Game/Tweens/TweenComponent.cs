// The tween component: one running tween on the game object it animates,
// configured by an argument table (lower-case text keys to boxed values).
//
// Sections:
//   - State: fields, statics, nested types
//   - Tables and the registry: building and normalising tables, launching,
//     retiring, counting, pausing, resuming and stopping
//   - Messages: wake-up and argument reading, start, frame, late frame,
//     enable; callbacks, conflicts and the delay and restart coroutines
//   - Life cycle: start, frame, completion and loop steps
//   - Target set-up: the dispatch by kind and method, the value set-ups
//   - Value steps
//   - Value tweens: the entry point
//   - Easing curves
//
// The class is partial: the transform kinds and the colour, audio and clip
// kinds add their set-ups, steps and entry points in files of their own and
// join the dispatch through the partial methods SetUpTransformTargets and
// SetUpMediaTargets; the late-update look goes through LookTowardsTarget.
using System;
using System.Collections;
using System.Collections.Generic;
using VornaEngine;

public partial class TweenComponent : MonoBehaviour
{
    // --- State ---

    public delegate float EaseFunction(float start, float end, float t);
    public delegate void ApplyStep();

    public enum EaseKind
    {
        InQuad = 0,
        OutQuad = 1,
        InOutQuad = 2,
        InCubic = 3,
        OutCubic = 4,
        InOutCubic = 5,
        InQuart = 6,
        OutQuart = 7,
        InOutQuart = 8,
        InQuint = 9,
        OutQuint = 10,
        InOutQuint = 11,
        InSine = 12,
        OutSine = 13,
        InOutSine = 14,
        InExpo = 15,
        OutExpo = 16,
        InOutExpo = 17,
        InCirc = 18,
        OutCirc = 19,
        InOutCirc = 20,
        Linear = 21,
        Spring = 22,
        InBounce = 23,
        OutBounce = 24,
        InOutBounce = 25,
        InBack = 26,
        OutBack = 27,
        InOutBack = 28,
        InElastic = 29,
        OutElastic = 30,
        InOutElastic = 31,
        Punch = 32,  // no curve: punches use their own spring
    }

    public enum LoopKind
    {
        NoLoop = 0,
        Loop = 1,
        PingPong = 2,
    }

    // The member's name is the material colour property it reads and writes.
    public enum ColorProperty
    {
        _Color = 0,
        _TintColor = 1,
        _Tint = 2,
        _BaseColor = 3,
        _ReflectionColor = 4,
        _ShallowColor = 5,
        _RefrColor = 6,
        _HorizonColor = 7,
    }

    // The curve through a path move's points; it keeps its own copy of them.
    public partial class PathSpline
    {
        public Vector3[] points;

        public PathSpline(Vector3[] source)
        {
            points = new Vector3[source.Length];
            Array.Copy(source, points, source.Length);
        }
    }

    public string tweenId;
    public string kind;
    public string method;
    public string tweenName;
    [NonSerialized] public Hashtable args;       // the registry's table itself, found on wake-up; null until then
    [NonSerialized] public EaseFunction ease;
    [NonSerialized] public ApplyStep apply;      // null until the set-up chooses a step
    public AudioSource audioTarget;
    public Vector3[] vec3Values;                 // 0 start, 1 end, 2 current; some kinds use more slots
    public Vector2[] vec2Values;                 // 0 start, 1 end, 2 current (audio: x volume, y pitch)
    [NonSerialized] public Color[,] colorValues; // a row per coloured material; 0 start, 1 end, 2 current
    public float[] floatValues;                  // 0 start, 1 end, 2 current
    public Rect[] rectValues;                    // 0 start, 1 end, 2 current
    [NonSerialized] public PathSpline spline;
    [NonSerialized] public Transform cachedTransform;
    public EaseKind easeKind;
    public float duration;                       // seconds of one run
    public float delay;                          // seconds before the first run; pauses shorten it
    public LoopKind loopKind;
    public bool isRunning;
    public bool isPaused;
    public float elapsed;                        // seconds run in the current run
    public float progress;                       // 0 to 1
    public float delayStartTime;                 // game time at which the current wait began
    public bool stepFlag;
    public bool useLocal;
    public bool isLooping;                       // the current run is a repeat: no set-up again
    public bool reversing;
    public bool wasPaused;                       // a pause interrupted a wait: the delay coroutine starts the run
    public bool usePhysics;                      // a rigid body: steps in the fixed update
    public Space space;
    public Vector3 preUpdatePosition;
    public Vector3 postUpdatePosition;
    public ColorProperty colorProperty;
    public float lastRealTime;                   // real seconds since start-up at the last step
    public bool ignoreTimeScale;

    // Tables of all tweens launched and not yet retired, newest first.
    public static List<Hashtable> activeTweens;
    // The game object that camera fades colour; null until one is added.
    public static GameObject cameraFade;

    static TweenComponent()
    {
        activeTweens = new List<Hashtable>();
    }

    // The engine makes components through this one.
    public TweenComponent() {}

    public TweenComponent(Hashtable args)
    {
        this.args = args;
    }

    // --- Tables and the registry ---

    public static Hashtable BuildArgs(params object[] items)
    {
        var table = new Hashtable(items.Length / 2);
        if (items.Length % 2 != 0)
        {
            Debug.LogLevel2(GameTexts.TweenOddArgumentCountError);
            return null;
        }
        for (int i = 0; i < items.Length - 1; i += 2)
            table.Add(items[i], items[i + 1]);
        return table;
    }

    // Converts the caller's integers and doubles to floats in place, then
    // returns a copy with the keys lower-cased (two keys differing only in
    // case raise the runtime's duplicate-key error).
    public static Hashtable NormalizeArgs(Hashtable args)
    {
        var copy = new Hashtable(args.Count);
        var result = new Hashtable(args.Count);
        foreach (DictionaryEntry entry in args)
            copy.Add(entry.Key, entry.Value);
        foreach (DictionaryEntry entry in copy)
        {
            if (entry.Value != null && entry.Value.GetType() == typeof(int))
                args[entry.Key] = (float)(int)entry.Value;
            else if (entry.Value != null && entry.Value.GetType() == typeof(double))
                args[entry.Key] = (float)(double)entry.Value;
        }
        foreach (DictionaryEntry entry in args)
            result.Add(entry.Key.ToString().ToLowerInvariant(), entry.Value);
        return result;
    }

    // A random version-4 id in its 36-character lower-case form.
    public static string NewTweenId()
    {
        return Guid.NewGuid().ToString("D");
    }

    public static void StartNewTween(GameObject target, Hashtable args)
    {
        if (!args.Contains(GameTexts.KeyId))
            args[GameTexts.KeyId] = NewTweenId();
        if (!args.Contains(GameTexts.KeyTarget))
            args[GameTexts.KeyTarget] = target;
        activeTweens.Insert(0, args);
        // Its Awake runs inside this call and finds this table first.
        target.AddComponent(typeof(TweenComponent));
    }

    // Removes this tween's table from the registry and destroys the
    // component at the end of the frame; the caller's code goes on.
    public void Retire()
    {
        for (int i = 0; i < activeTweens.Count; ++i)
        {
            object id = activeTweens[i][GameTexts.KeyId];
            if (id != null && id.ToString() == tweenId)
            {
                activeTweens.RemoveAt(i);
                break;
            }
        }
        Destroy(this);
    }

    public static int CountAll()
    {
        return activeTweens.Count;
    }

    public static int CountByKind(string kindFilter)
    {
        int count = 0;
        foreach (Hashtable table in activeTweens)
            if (MatchesKind(table[GameTexts.KeyKind] as string, table[GameTexts.KeyMethod] as string, kindFilter))
                ++count;
        return count;
    }

    public static int CountOn(GameObject target)
    {
        return target.GetComponents(typeof(TweenComponent)).Length;
    }

    public static int CountOn(GameObject target, string kindFilter)
    {
        int count = 0;
        foreach (TweenComponent tween in target.GetComponents(typeof(TweenComponent)))
            if (MatchesKind(tween.kind, tween.method, kindFilter))
                ++count;
        return count;
    }

    public static void PauseOn(GameObject target) { PauseOn(target, null, false); }
    public static void PauseOn(GameObject target, bool includeChildren) { PauseOn(target, null, includeChildren); }
    public static void PauseOn(GameObject target, string kindFilter) { PauseOn(target, kindFilter, false); }

    public static void PauseOn(GameObject target, string kindFilter, bool includeChildren)
    {
        foreach (TweenComponent tween in target.GetComponents(typeof(TweenComponent)))
        {
            // Pausing twice would shorten the delay twice.
            if (tween.isPaused || (kindFilter != null && !MatchesKind(tween.kind, tween.method, kindFilter)))
                continue;
            if (tween.delay > 0f)
            {
                tween.delay -= Time.time - tween.delayStartTime;
                // A loop's restart waits too: left running it would start the
                // tween while the resumed delay starts it again.
                tween.StopCoroutine(GameTexts.TweenDelayCoroutine);
                tween.StopCoroutine(GameTexts.TweenRestartCoroutine);
            }
            tween.isPaused = true;
            tween.enabled = false;
        }
        if (includeChildren)
            foreach (GameObject child in ChildrenOf(target))
                PauseOn(child, kindFilter, true);
    }

    public static void PauseAll()
    {
        foreach (GameObject target in LiveTargets())
            PauseOn(target);
    }

    public static void PauseByKind(string kindFilter)
    {
        foreach (GameObject target in LiveTargets())
            PauseOn(target, kindFilter);
    }

    public static void ResumeOn(GameObject target) { ResumeOn(target, null, false); }
    public static void ResumeOn(GameObject target, bool includeChildren) { ResumeOn(target, null, includeChildren); }
    public static void ResumeOn(GameObject target, string kindFilter) { ResumeOn(target, kindFilter, false); }

    public static void ResumeOn(GameObject target, string kindFilter, bool includeChildren)
    {
        foreach (TweenComponent tween in target.GetComponents(typeof(TweenComponent)))
            if (kindFilter == null || MatchesKind(tween.kind, tween.method, kindFilter))
                tween.enabled = true;
        if (includeChildren)
            foreach (GameObject child in ChildrenOf(target))
                ResumeOn(child, kindFilter, true);
    }

    public static void ResumeAll()
    {
        foreach (GameObject target in LiveTargets())
            ResumeOn(target);
    }

    public static void ResumeByKind(string kindFilter)
    {
        foreach (GameObject target in LiveTargets())
            ResumeOn(target, kindFilter);
    }

    public static void StopOn(GameObject target) { StopOn(target, null, false); }
    public static void StopOn(GameObject target, bool includeChildren) { StopOn(target, null, includeChildren); }
    public static void StopOn(GameObject target, string kindFilter) { StopOn(target, kindFilter, false); }

    public static void StopOn(GameObject target, string kindFilter, bool includeChildren)
    {
        foreach (TweenComponent tween in target.GetComponents(typeof(TweenComponent)))
            if (kindFilter == null || MatchesKind(tween.kind, tween.method, kindFilter))
                tween.Retire();
        if (includeChildren)
            foreach (GameObject child in ChildrenOf(target))
                StopOn(child, kindFilter, true);
    }

    public static void StopNamedOn(GameObject target, string name) { StopNamedOn(target, name, false); }

    public static void StopNamedOn(GameObject target, string name, bool includeChildren)
    {
        foreach (TweenComponent tween in target.GetComponents(typeof(TweenComponent)))
            if (tween.tweenName == name)
                tween.Retire();
        if (includeChildren)
            foreach (GameObject child in ChildrenOf(target))
                StopNamedOn(child, name, true);
    }

    public static void StopAll()
    {
        foreach (GameObject target in LiveTargets())
            StopOn(target);
        activeTweens.Clear();
    }

    public static void StopByKind(string kindFilter)
    {
        foreach (GameObject target in LiveTargets())
            StopOn(target, kindFilter);
    }

    public static void StopNamed(string name)
    {
        foreach (GameObject target in LiveTargets())
            StopNamedOn(target, name);
    }

    // Kind + method cut to the filter's length against the filter, in lower
    // case; a filter longer than kind + method has no such prefix and
    // matches nothing.
    static bool MatchesKind(string tweenKind, string tweenMethod, string kindFilter)
    {
        string joined = tweenKind + tweenMethod;
        if (kindFilter.Length > joined.Length)
            return false;
        return string.Equals(joined.Substring(0, kindFilter.Length).ToLowerInvariant(), kindFilter.ToLowerInvariant(),
                             StringComparison.Ordinal);
    }

    // The registry's targets in order, duplicates kept. An entry whose
    // object is gone (destroyed, or left behind by a level load) has no
    // component left to act on: it is dropped from the registry.
    static List<GameObject> LiveTargets()
    {
        var targets = new List<GameObject>(activeTweens.Count);
        for (int i = 0; i < activeTweens.Count;)
        {
            var target = (GameObject)activeTweens[i][GameTexts.KeyTarget];
            if (target == null)
            {
                activeTweens.RemoveAt(i);
                continue;
            }
            targets.Add(target);
            ++i;
        }
        return targets;
    }

    static List<GameObject> ChildrenOf(GameObject parent)
    {
        var children = new List<GameObject>();
        foreach (Transform child in parent.transform)
            children.Add(child.gameObject);
        return children;
    }

    // --- Messages ---

    void Awake()
    {
        cachedTransform = transform;
        ReadArgs();
        if (args != null)
            lastRealTime = Time.realtimeSinceStartup;
    }

    void ReadArgs()
    {
        foreach (Hashtable table in activeTweens)
            if ((GameObject)table[GameTexts.KeyTarget] == gameObject)
            {
                args = table;
                break;
            }
        // A component that no launch made (loaded with a scene, added by
        // hand) has no table: it keeps its fields, never starts, and its
        // messages leave it alone.
        if (args == null)
            return;
        tweenId = (string)args[GameTexts.KeyId];
        kind = (string)args[GameTexts.KeyKind];
        tweenName = (string)args[GameTexts.KeyName];
        method = (string)args[GameTexts.KeyMethod];
        duration = args.Contains(GameTexts.KeyDuration) ? (float)args[GameTexts.KeyDuration] : TweenDefaults.time;
        if (GetComponent(typeof(Rigidbody)) != null)
            usePhysics = true;
        delay = args.Contains(GameTexts.KeyDelay) ? (float)args[GameTexts.KeyDelay] : TweenDefaults.delay;
        colorProperty = ReadSetting(GameTexts.KeyColorProperty, (ColorProperty)0, TweenDefaults.namedColor,
                                    GameTexts.TweenUnsupportedColorPropertyWarning);
        loopKind = ReadSetting(GameTexts.KeyLoop, LoopKind.NoLoop, LoopKind.NoLoop, GameTexts.TweenUnsupportedLoopWarning);
        easeKind = ReadSetting(GameTexts.KeyEase, TweenDefaults.curveChoice, TweenDefaults.curveChoice,
                               GameTexts.TweenUnsupportedEaseWarning);
        space = ReadSetting(GameTexts.KeySpace, TweenDefaults.space, TweenDefaults.space,
                            GameTexts.TweenUnsupportedSpaceWarning);
        useLocal = args.Contains(GameTexts.KeyLocal) ? (bool)args[GameTexts.KeyLocal] : TweenDefaults.isLocal;
        ignoreTimeScale = args.Contains(GameTexts.KeyRealTime) ? (bool)args[GameTexts.KeyRealTime]
                                                                 : TweenDefaults.realTimeClock;
        SelectEaseCurve();
    }

    // An enumeration setting: the member itself, or a text naming one
    // (ignoring case); anything else warns and falls back.
    T ReadSetting<T>(string key, T fallback, T absent, string warning)
    {
        if (!args.Contains(key))
            return absent;
        object value = args[key];
        if (value != null && value.GetType() == typeof(T))
            return (T)value;
        var text = value as string;
        if (text != null)
            foreach (string member in Enum.GetNames(typeof(T)))
                if (string.Equals(member, text, StringComparison.OrdinalIgnoreCase))
                    return (T)Enum.Parse(typeof(T), member);
        Debug.LogLevel1(string.Format(warning, value));
        return fallback;
    }

    void SelectEaseCurve()
    {
        int choice = (int)easeKind;
        if (choice >= 0 && choice < Curves.Length)
            ease = Curves[choice];
    }

    IEnumerator Start()
    {
        if (args == null)
            yield break;
        if (delay > 0f)
            yield return StartCoroutine(GameTexts.TweenDelayCoroutine);
        StartTween();
    }

    // A component without a table never steps, whatever its loaded fields say.
    void Update()
    {
        if (isRunning && !usePhysics && args != null)
            Step();
    }

    void FixedUpdate()
    {
        if (isRunning && usePhysics && args != null)
            Step();
    }

    // A progress that is not a number fails both comparisons and completes.
    void Step()
    {
        if (reversing ? progress > 0f : progress < 1f)
            UpdateTween();
        else
            CompleteTween();
    }

    // Every running tween meets this each frame: the table is looked up last.
    void LateUpdate()
    {
        if (isRunning && (kind == GameTexts.KindMove || kind == GameTexts.KindShake || kind == GameTexts.KindPunch) &&
            args != null && args.Contains(GameTexts.KeyLookTarget))
            LookTowardsTarget();
    }

    // Turns the object towards the look target of a running move, shake
    // or punch, after the frame's steps.
    partial void LookTowardsTarget();

    void OnEnable()
    {
        if (!isPaused || args == null)
            return;
        isPaused = false;
        if (delay > 0f)
        {
            wasPaused = true;
            RestartDelay();
        }
    }

    void RestartDelay()
    {
        StartCoroutine(GameTexts.TweenDelayCoroutine);
    }

    void AdvanceProgress()
    {
        float now = Time.realtimeSinceStartup;
        elapsed += ignoreTimeScale ? now - lastRealTime : Time.deltaTime;
        progress = reversing ? 1f - elapsed / duration : elapsed / duration;
        lastRealTime = now;
    }

    // The receiver is under the callback key followed by the target key's
    // text, the argument under the callback key followed by the suffix.
    void SendCallback(string callbackKey)
    {
        if (!args.Contains(callbackKey) || args.Contains(GameTexts.KeyChildCopy))
            return;
        string receiverKey, argumentKey;
        DerivedCallbackKeys(callbackKey, out receiverKey, out argumentKey);
        GameObject receiver = args.Contains(receiverKey) ? (GameObject)args[receiverKey] : gameObject;
        var message = args[callbackKey] as string;
        if (message == null)
        {
            Debug.LogLevel2(GameTexts.TweenCallbackNotTextError);
            Destroy(this);
            return;
        }
        receiver.SendMessage(message, args[argumentKey], SendMessageOptions.DontRequireReceiver);
    }

    // The three callbacks' derived keys are constants: the update callback
    // runs every frame of every tween, and joining texts allocates.
    static void DerivedCallbackKeys(string callbackKey, out string receiverKey, out string argumentKey)
    {
        switch (callbackKey)
        {
        case GameTexts.KeyUpdateCallback:
            receiverKey = GameTexts.KeyUpdateCallback + GameTexts.KeyTarget;
            argumentKey = GameTexts.KeyUpdateCallback + GameTexts.CallbackArgumentSuffix;
            return;
        case GameTexts.KeyStartCallback:
            receiverKey = GameTexts.KeyStartCallback + GameTexts.KeyTarget;
            argumentKey = GameTexts.KeyStartCallback + GameTexts.CallbackArgumentSuffix;
            return;
        case GameTexts.KeyCompleteCallback:
            receiverKey = GameTexts.KeyCompleteCallback + GameTexts.KeyTarget;
            argumentKey = GameTexts.KeyCompleteCallback + GameTexts.CallbackArgumentSuffix;
            return;
        default:
            receiverKey = callbackKey + GameTexts.KeyTarget;
            argumentKey = callbackKey + GameTexts.CallbackArgumentSuffix;
            return;
        }
    }

    // Before the first run: an identical running tween wins over this one;
    // one of the same kind and method that differs in any argument loses.
    void ResolveConflicts()
    {
        foreach (TweenComponent other in gameObject.GetComponents(typeof(TweenComponent)))
        {
            if (other.kind == GameTexts.KindValue)
                return;
            if (!other.isRunning || other.kind != kind || other.args == null)
                continue;
            if (other.method != method)
                return;
            if (other.args.Count != args.Count)
            {
                other.Retire();
                return;
            }
            foreach (DictionaryEntry entry in args)
            {
                if (!other.args.Contains(entry.Key))
                {
                    other.Retire();
                    return;
                }
                if (!object.Equals(entry.Value, other.args[entry.Key]) && !GameTexts.KeyId.Equals(entry.Key))
                {
                    other.Retire();
                    return;
                }
            }
            Retire();
        }
    }

    IEnumerator DelayCoroutine()
    {
        delayStartTime = Time.time;
        yield return new WaitForSeconds(delay);
        if (wasPaused)
        {
            wasPaused = false;
            StartTween();
        }
    }

    IEnumerator RestartCoroutine()
    {
        // Set before the wait: a pause during it stops this coroutine, and
        // the resumed delay must then start a repeat, not a first run.
        isLooping = true;
        if (delay > 0f)
        {
            delayStartTime = Time.time;
            yield return new WaitForSeconds(delay);
        }
        StartTween();
    }

    // --- Life cycle ---

    void StartTween()
    {
        SendCallback(GameTexts.KeyStartCallback);
        if (!isLooping)
        {
            ResolveConflicts();
            SetUpTargets();
        }
        if (kind == GameTexts.KindClip)
            audioTarget.PlayOneShot(audioTarget.clip, 1f);
        isRunning = true;
    }

    void UpdateTween()
    {
        ApplyFrame();
        SendCallback(GameTexts.KeyUpdateCallback);
        AdvanceProgress();
    }

    void CompleteTween()
    {
        isRunning = false;
        progress = progress > 0.5f ? 1f : 0f;
        ApplyFrame();
        if (kind == GameTexts.KindValue)
            SendCallback(GameTexts.KeyUpdateCallback);
        if (loopKind == LoopKind.NoLoop)
            Retire();
        else
            RepeatTween();
        // The component goes at the end of the frame: the message still goes out.
        SendCallback(GameTexts.KeyCompleteCallback);
    }

    void RepeatTween()
    {
        switch (loopKind)
        {
        case LoopKind.Loop:
            progress = 0f;
            elapsed = 0f;
            ApplyFrame();
            StartCoroutine(GameTexts.TweenRestartCoroutine);
            break;
        case LoopKind.PingPong:
            reversing = !reversing;
            elapsed = 0f;
            StartCoroutine(GameTexts.TweenRestartCoroutine);
            break;
        }
    }

    // A kind and method that matched no set-up leave no step: the tween
    // still runs its time and callbacks.
    void ApplyFrame()
    {
        if (apply != null)
            apply();
    }

    // --- Target set-up ---

    void SetUpTargets()
    {
        switch (kind)
        {
        case GameTexts.KindValue:
            switch (method)
            {
            case GameTexts.MethodFloat:
                SetUpFloatTargets();
                apply = ApplyFloatStep;
                break;
            case GameTexts.MethodVector2:
                SetUpVector2Targets();
                apply = ApplyVector2Step;
                break;
            case GameTexts.MethodVector3:
                SetUpVector3Targets();
                apply = ApplyVector3Step;
                break;
            case GameTexts.MethodColor:
                SetUpColorTargets();
                apply = ApplyColorStep;
                break;
            case GameTexts.MethodRect:
                SetUpRectTargets();
                apply = ApplyRectStep;
                break;
            }
            break;
        case GameTexts.KindMove:
        case GameTexts.KindScale:
        case GameTexts.KindRotate:
        case GameTexts.KindShake:
        case GameTexts.KindPunch:
        case GameTexts.KindLook:
            SetUpTransformTargets();
            break;
        case GameTexts.KindColor:
        case GameTexts.KindAudio:
        case GameTexts.KindClip:
            SetUpMediaTargets();
            break;
        }
    }

    // The set-up and step of the transform kinds, chosen by kind and method.
    partial void SetUpTransformTargets();
    // The set-up and step of the colour, audio and clip kinds.
    partial void SetUpMediaTargets();

    // duration = distance / speed when the table gives a speed.
    void ApplySpeed(float distance)
    {
        if (args.Contains(GameTexts.KeySpeed))
            duration = Math.Abs(distance) / (float)args[GameTexts.KeySpeed];
    }

    void SetUpRectTargets()
    {
        rectValues = new Rect[3];
        rectValues[0] = (Rect)args[GameTexts.KeyFrom];
        rectValues[1] = (Rect)args[GameTexts.KeyTo];
    }

    void SetUpColorTargets()
    {
        colorValues = new Color[1, 3];
        colorValues[0, 0] = (Color)args[GameTexts.KeyFrom];
        colorValues[0, 1] = (Color)args[GameTexts.KeyTo];
    }

    void SetUpVector3Targets()
    {
        vec3Values = new Vector3[3];
        vec3Values[0] = (Vector3)args[GameTexts.KeyFrom];
        vec3Values[1] = (Vector3)args[GameTexts.KeyTo];
        ApplySpeed(Vector3.Distance(vec3Values[0], vec3Values[1]));
    }

    void SetUpVector2Targets()
    {
        vec2Values = new Vector2[3];
        vec2Values[0] = (Vector2)args[GameTexts.KeyFrom];
        vec2Values[1] = (Vector2)args[GameTexts.KeyTo];
        ApplySpeed(Vector3.Distance(new Vector3(vec2Values[0].x, vec2Values[0].y, 0f),
                                    new Vector3(vec2Values[1].x, vec2Values[1].y, 0f)));
    }

    void SetUpFloatTargets()
    {
        floatValues = new float[3];
        floatValues[0] = (float)args[GameTexts.KeyFrom];
        floatValues[1] = (float)args[GameTexts.KeyTo];
        ApplySpeed(floatValues[0] - floatValues[1]);
    }

    // --- Value steps ---
    // Each eases slot 2 from slots 0 and 1 and publishes it; the final step
    // (progress exactly 1) publishes the end itself, whatever the curve.

    void ApplyRectStep()
    {
        rectValues[2] = new Rect(ease(rectValues[0].x, rectValues[1].x, progress),
                                 ease(rectValues[0].y, rectValues[1].y, progress),
                                 ease(rectValues[0].width, rectValues[1].width, progress),
                                 ease(rectValues[0].height, rectValues[1].height, progress));
        args[GameTexts.KeyUpdateValue] = rectValues[progress == 1f ? 1 : 2];
    }

    void ApplyColorStep()
    {
        Color start = colorValues[0, 0], end = colorValues[0, 1];
        colorValues[0, 2] = new Color(ease(start.r, end.r, progress), ease(start.g, end.g, progress),
                                      ease(start.b, end.b, progress), ease(start.a, end.a, progress));
        args[GameTexts.KeyUpdateValue] = colorValues[0, progress == 1f ? 1 : 2];
    }

    void ApplyVector3Step()
    {
        vec3Values[2] = new Vector3(ease(vec3Values[0].x, vec3Values[1].x, progress),
                                    ease(vec3Values[0].y, vec3Values[1].y, progress),
                                    ease(vec3Values[0].z, vec3Values[1].z, progress));
        args[GameTexts.KeyUpdateValue] = vec3Values[progress == 1f ? 1 : 2];
    }

    void ApplyVector2Step()
    {
        vec2Values[2] = new Vector2(ease(vec2Values[0].x, vec2Values[1].x, progress),
                                    ease(vec2Values[0].y, vec2Values[1].y, progress));
        args[GameTexts.KeyUpdateValue] = vec2Values[progress == 1f ? 1 : 2];
    }

    void ApplyFloatStep()
    {
        floatValues[2] = ease(floatValues[0], floatValues[1], progress);
        args[GameTexts.KeyUpdateValue] = floatValues[progress == 1f ? 1 : 2];
    }

    // --- Value tweens ---

    // Interpolates from the table's start value to its end value, sending
    // each step's value to the update callback's method. The start value's
    // type chooses the method; integers arrive as floats.
    public static void TweenValue(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
        if (!args.Contains(GameTexts.KeyUpdateCallback) || !args.Contains(GameTexts.KeyFrom) ||
            !args.Contains(GameTexts.KeyTo))
        {
            Debug.LogLevel2(GameTexts.TweenValueMissingKeysError);
            return;
        }
        args[GameTexts.KeyKind] = GameTexts.KindValue;
        object from = args[GameTexts.KeyFrom];
        Type type = from != null ? from.GetType() : null;
        if (type == typeof(Vector2))
            args[GameTexts.KeyMethod] = GameTexts.MethodVector2;
        else if (type == typeof(Vector3))
            args[GameTexts.KeyMethod] = GameTexts.MethodVector3;
        else if (type == typeof(Rect))
            args[GameTexts.KeyMethod] = GameTexts.MethodRect;
        else if (type == typeof(float))
            args[GameTexts.KeyMethod] = GameTexts.MethodFloat;
        else if (type == typeof(Color))
            args[GameTexts.KeyMethod] = GameTexts.MethodColor;
        else
        {
            Debug.LogLevel2(GameTexts.TweenValueUnsupportedTypeError);
            return;
        }
        if (!args.Contains(GameTexts.KeyEase))
            args[GameTexts.KeyEase] = EaseKind.Linear;
        StartNewTween(target, args);
    }

    // --- Easing curves ---
    // (start, end, t) to the value at t. All arithmetic is single precision;
    // the transcendental functions are Mathf's (double, rounded to float).
    // Only Linear and Spring clamp t.

    const float kPi = 3.1415927f;
    const float kHalfPi = 1.5707964f;
    const float kTwoPi = 6.2831855f;
    const float kBackOvershoot = 1.70158f;
    const float kElasticPeriod = 0.3f;

    // Indexed by EaseKind; Punch (32) and beyond have no curve.
    static readonly EaseFunction[] Curves = {
        EaseInQuad, EaseOutQuad, EaseInOutQuad, EaseInCubic, EaseOutCubic, EaseInOutCubic, EaseInQuart,
        EaseOutQuart, EaseInOutQuart, EaseInQuint, EaseOutQuint, EaseInOutQuint, EaseInSine, EaseOutSine,
        EaseInOutSine, EaseInExpo, EaseOutExpo, EaseInOutExpo, EaseInCirc, EaseOutCirc, EaseInOutCirc,
        EaseLinear, EaseSpring, EaseInBounce, EaseOutBounce, EaseInOutBounce, EaseInBack, EaseOutBack,
        EaseInOutBack, EaseInElastic, EaseOutElastic, EaseInOutElastic,
    };

    public static float EaseInQuad(float start, float end, float t)
    {
        float c = end - start;
        return c * t * t + start;
    }

    public static float EaseOutQuad(float start, float end, float t)
    {
        float c = end - start;
        return -c * t * (t - 2f) + start;
    }

    public static float EaseInOutQuad(float start, float end, float t)
    {
        float c = end - start;
        float u = t / 0.5f;
        if (u < 1f)
            return c / 2f * u * u + start;
        u -= 1f;
        return -c / 2f * (u * (u - 2f) - 1f) + start;
    }

    public static float EaseInCubic(float start, float end, float t)
    {
        float c = end - start;
        return c * t * t * t + start;
    }

    public static float EaseOutCubic(float start, float end, float t)
    {
        float c = end - start;
        float u = t - 1f;
        return c * (u * u * u + 1f) + start;
    }

    public static float EaseInOutCubic(float start, float end, float t)
    {
        float c = end - start;
        float u = t / 0.5f;
        if (u < 1f)
            return c / 2f * u * u * u + start;
        u -= 2f;
        return c / 2f * (u * u * u + 2f) + start;
    }

    public static float EaseInQuart(float start, float end, float t)
    {
        float c = end - start;
        return c * t * t * t * t + start;
    }

    public static float EaseOutQuart(float start, float end, float t)
    {
        float c = end - start;
        float u = t - 1f;
        return -c * (u * u * u * u - 1f) + start;
    }

    public static float EaseInOutQuart(float start, float end, float t)
    {
        float c = end - start;
        float u = t / 0.5f;
        if (u < 1f)
            return c / 2f * u * u * u * u + start;
        u -= 2f;
        return -c / 2f * (u * u * u * u - 2f) + start;
    }

    public static float EaseInQuint(float start, float end, float t)
    {
        float c = end - start;
        return c * t * t * t * t * t + start;
    }

    public static float EaseOutQuint(float start, float end, float t)
    {
        float c = end - start;
        float u = t - 1f;
        return c * (u * u * u * u * u + 1f) + start;
    }

    public static float EaseInOutQuint(float start, float end, float t)
    {
        float c = end - start;
        float u = t / 0.5f;
        if (u < 1f)
            return c / 2f * u * u * u * u * u + start;
        u -= 2f;
        return c / 2f * (u * u * u * u * u + 2f) + start;
    }

    public static float EaseInSine(float start, float end, float t)
    {
        float c = end - start;
        return -c * Mathf.Cos(t * kHalfPi) + c + start;
    }

    public static float EaseOutSine(float start, float end, float t)
    {
        float c = end - start;
        return c * Mathf.Sin(t * kHalfPi) + start;
    }

    public static float EaseInOutSine(float start, float end, float t)
    {
        float c = end - start;
        return -c / 2f * (Mathf.Cos(kPi * t) - 1f) + start;
    }

    public static float EaseInExpo(float start, float end, float t)
    {
        float c = end - start;
        return c * Mathf.Pow(2f, 10f * (t - 1f)) + start;
    }

    public static float EaseOutExpo(float start, float end, float t)
    {
        float c = end - start;
        return c * (1f - Mathf.Pow(2f, -10f * t)) + start;
    }

    public static float EaseInOutExpo(float start, float end, float t)
    {
        float c = end - start;
        float u = t / 0.5f;
        if (u < 1f)
            return c / 2f * Mathf.Pow(2f, 10f * (u - 1f)) + start;
        u -= 1f;
        return c / 2f * (2f - Mathf.Pow(2f, -10f * u)) + start;
    }

    public static float EaseInCirc(float start, float end, float t)
    {
        float c = end - start;
        return -c * (Mathf.Sqrt(1f - t * t) - 1f) + start;
    }

    public static float EaseOutCirc(float start, float end, float t)
    {
        float c = end - start;
        float u = t - 1f;
        return c * Mathf.Sqrt(1f - u * u) + start;
    }

    public static float EaseInOutCirc(float start, float end, float t)
    {
        float c = end - start;
        float u = t / 0.5f;
        if (u < 1f)
            return -c / 2f * (Mathf.Sqrt(1f - u * u) - 1f) + start;
        u -= 2f;
        return c / 2f * (Mathf.Sqrt(1f - u * u) + 1f) + start;
    }

    public static float EaseLinear(float start, float end, float t)
    {
        return Mathf.Lerp(start, end, t);
    }

    public static float EaseSpring(float start, float end, float t)
    {
        float u = Mathf.Clamp01(t);
        float v = (Mathf.Sin(u * kPi * (0.2f + 2.5f * u * u * u)) * Mathf.Pow(1f - u, 2.2f) + u) * (1f + 1.2f * (1f - u));
        return start + (end - start) * v;
    }

    public static float EaseInBounce(float start, float end, float t)
    {
        float c = end - start;
        return c - EaseOutBounce(0f, c, 1f - t) + start;
    }

    public static float EaseOutBounce(float start, float end, float t)
    {
        const float k = 7.5625f;
        float c = end - start;
        if (t < 0.36363637f)  // 1 / 2.75
            return c * (k * t * t) + start;
        if (t < 0.72727275f)  // 2 / 2.75
        {
            float u = t - 0.54545456f;  // 1.5 / 2.75
            return c * (k * u * u + 0.75f) + start;
        }
        // In double: a float just below 2.5 / 2.75 still takes this branch.
        if ((double)t < 2.5 / 2.75)
        {
            float u = t - 0.8181818f;  // 2.25 / 2.75
            return c * (k * u * u + 0.9375f) + start;
        }
        float w = t - 0.95454544f;  // 2.625 / 2.75
        return c * (k * w * w + 0.984375f) + start;
    }

    public static float EaseInOutBounce(float start, float end, float t)
    {
        float c = end - start;
        if (t < 0.5f)
            return EaseInBounce(0f, c, t * 2f) * 0.5f + start;
        return EaseOutBounce(0f, c, t * 2f - 1f) * 0.5f + c * 0.5f + start;
    }

    public static float EaseInBack(float start, float end, float t)
    {
        const float k = kBackOvershoot;
        float c = end - start;
        return c * t * t * ((k + 1f) * t - k) + start;
    }

    public static float EaseOutBack(float start, float end, float t)
    {
        const float k = kBackOvershoot;
        float c = end - start;
        float u = t - 1f;
        return c * (u * u * ((k + 1f) * u + k) + 1f) + start;
    }

    public static float EaseInOutBack(float start, float end, float t)
    {
        float k = kBackOvershoot * 1.525f;
        float c = end - start;
        float u = t / 0.5f;
        if (u < 1f)
            return c / 2f * (u * u * ((k + 1f) * u - k)) + start;
        u -= 2f;
        return c / 2f * (u * u * ((k + 1f) * u + k) + 2f) + start;
    }

    // The elastic curves return their ends only on exactly equal inputs.
    public static float EaseInElastic(float start, float end, float t)
    {
        float c = end - start;
        if (t == 0f)
            return start;
        if (t == 1f)
            return start + c;
        const float p = kElasticPeriod;
        float q = p / 4f;
        float u = t - 1f;
        return -(c * Mathf.Pow(2f, 10f * u) * Mathf.Sin((u - q) * kTwoPi / p)) + start;
    }

    public static float EaseOutElastic(float start, float end, float t)
    {
        float c = end - start;
        if (t == 0f)
            return start;
        if (t == 1f)
            return start + c;
        const float p = kElasticPeriod;
        float q = p * 0.25f;
        return c * Mathf.Pow(2f, -10f * t) * Mathf.Sin((t - q) * kTwoPi / p) + c + start;
    }

    public static float EaseInOutElastic(float start, float end, float t)
    {
        float c = end - start;
        if (t == 0f)
            return start;
        float u = t / 0.5f;
        if (u == 2f)
            return start + c;
        const float p = kElasticPeriod;
        float q = p / 4f;
        float v = u - 1f;
        if (u < 1f)
            return -0.5f * (c * Mathf.Pow(2f, 10f * v) * Mathf.Sin((v - q) * kTwoPi / p)) + start;
        return c * Mathf.Pow(2f, -10f * v) * Mathf.Sin((v - q) * kTwoPi / p) * 0.5f + c + start;
    }

    // Angles in degrees, towards the end the shorter way round; the result
    // is not wrapped back into 0 to 360.
    public static float LerpAngleDegrees(float start, float end, float t)
    {
        const float min = 0f, max = 360f;
        float half = Math.Abs((max - min) * 0.5f);
        float difference = end - start;
        if (difference < -half)
            return start + (max - start + end) * t;
        if (difference > half)
            return start - (max - end + start) * t;
        return start + difference * t;
    }

    // A decaying spring offset that starts and ends at 0.
    public static float PunchCurve(float amplitude, float t)
    {
        if (t == 0f)
            return 0f;
        if (t == 1f)
            return 0f;
        const float p = kElasticPeriod;
        float q = p / kTwoPi * Mathf.Asin(0f);
        return amplitude * Mathf.Pow(2f, -10f * t) * Mathf.Sin((t - q) * kTwoPi / p);
    }
}
