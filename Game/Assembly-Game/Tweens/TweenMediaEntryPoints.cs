// How scripts start the colour, audio and clip tweens, and the camera
// fades, which colour the fade overlay.
//
// A colour tween also starts one copy on every child (marked as a child's
// copy, so it sends no callbacks) unless the with-children key is false.
// The from-operations write the start state at once and tween back to the
// state the object had.
using System.Collections;
using VornaEngine;

public partial class TweenComponent
{
    // --- Camera fades ---

    public static void FadeCameraFrom(float amount, float seconds)
    {
        if (!FadeOverlayPresent())
            return;
        FadeCameraFrom(BuildArgs(GameTexts.KeyAmount, amount, GameTexts.KeyDuration, seconds));
    }

    public static void FadeCameraFrom(Hashtable args)
    {
        if (!FadeOverlayPresent())
            return;
        TweenColorFrom(cameraFade, args);
    }

    public static void FadeCameraTo(float amount, float seconds)
    {
        if (!FadeOverlayPresent())
            return;
        FadeCameraTo(BuildArgs(GameTexts.KeyAmount, amount, GameTexts.KeyDuration, seconds));
    }

    public static void FadeCameraTo(Hashtable args)
    {
        if (!FadeOverlayPresent())
            return;
        TweenColorTo(cameraFade, args);
    }

    static bool FadeOverlayPresent()
    {
        if (cameraFade)
            return true;
        Debug.LogLevel2(GameTexts.TweenCameraFadeMissingError);
        return false;
    }

    // --- Alpha and colour ---

    public static void TweenAlphaFrom(GameObject target, float alpha, float seconds)
    {
        TweenAlphaFrom(target, BuildArgs(GameTexts.KeyAlpha, alpha, GameTexts.KeyDuration, seconds));
    }

    public static void TweenAlphaFrom(GameObject target, Hashtable args)
    {
        TweenColorFrom(target, args);
    }

    public static void TweenAlphaTo(GameObject target, float alpha, float seconds)
    {
        TweenAlphaTo(target, BuildArgs(GameTexts.KeyAlpha, alpha, GameTexts.KeyDuration, seconds));
    }

    public static void TweenAlphaTo(GameObject target, Hashtable args)
    {
        TweenColorTo(target, args);
    }

    public static void TweenColorFrom(GameObject target, Color colour, float seconds)
    {
        TweenColorFrom(target, BuildArgs(GameTexts.KeyColor, colour, GameTexts.KeyDuration, seconds));
    }

    public static void TweenColorFrom(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
        if (WithChildren(args))
            foreach (GameObject child in ChildrenOf(target))
                TweenColorFrom(child, ChildCopy(args));
        AddLinearEase(args);

        Color initial = ReadFirstColor(target);
        Color start = initial;
        if (args.Contains(GameTexts.KeyColor))
            start = (Color)args[GameTexts.KeyColor];
        else
            start = ReplaceChannels(start, args);
        // The key used is removed: the set-up would otherwise take it as the end.
        if (args.Contains(GameTexts.KeyAmount))
        {
            start.a = (float)args[GameTexts.KeyAmount];
            args.Remove(GameTexts.KeyAmount);
        }
        else if (args.Contains(GameTexts.KeyAlpha))
        {
            start.a = (float)args[GameTexts.KeyAlpha];
            args.Remove(GameTexts.KeyAlpha);
        }
        WriteFirstColor(target, start);

        args[GameTexts.KeyColor] = initial;
        Launch(target, args, GameTexts.KindColor, GameTexts.MethodTo);
    }

    public static void TweenColorTo(GameObject target, Color colour, float seconds)
    {
        TweenColorTo(target, BuildArgs(GameTexts.KeyColor, colour, GameTexts.KeyDuration, seconds));
    }

    public static void TweenColorTo(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
        if (WithChildren(args))
            foreach (GameObject child in ChildrenOf(target))
                TweenColorTo(child, ChildCopy(args));
        AddLinearEase(args);
        Launch(target, args, GameTexts.KindColor, GameTexts.MethodTo);
    }

    static bool WithChildren(Hashtable args)
    {
        return !args.Contains(GameTexts.KeyWithChildren) || (bool)args[GameTexts.KeyWithChildren];
    }

    static Hashtable ChildCopy(Hashtable args)
    {
        var copy = (Hashtable)args.Clone();
        copy[GameTexts.KeyChildCopy] = true;
        return copy;
    }

    static void AddLinearEase(Hashtable args)
    {
        if (!args.Contains(GameTexts.KeyEase))
            args[GameTexts.KeyEase] = EaseKind.Linear;
    }

    // The colour of the object's first source: a GUI texture, a GUI text's
    // material, a renderer's material, a light; zeros without one.
    static Color ReadFirstColor(GameObject target)
    {
        var guiTexture = (GUITexture)target.GetComponent(typeof(GUITexture));
        if (guiTexture != null)
            return guiTexture.color;
        var guiText = (GUIText)target.GetComponent(typeof(GUIText));
        if (guiText != null)
            return guiText.material.color;
        var renderer = (Renderer)target.GetComponent(typeof(Renderer));
        if (renderer != null)
            return renderer.material.color;
        var light = (Light)target.GetComponent(typeof(Light));
        if (light != null)
            return light.color;
        return new Color(0f, 0f, 0f, 0f);
    }

    static void WriteFirstColor(GameObject target, Color colour)
    {
        var guiTexture = (GUITexture)target.GetComponent(typeof(GUITexture));
        if (guiTexture != null)
        {
            guiTexture.color = colour;
            return;
        }
        var guiText = (GUIText)target.GetComponent(typeof(GUIText));
        if (guiText != null)
        {
            guiText.material.color = colour;
            return;
        }
        var renderer = (Renderer)target.GetComponent(typeof(Renderer));
        if (renderer != null)
        {
            renderer.material.color = colour;
            return;
        }
        var light = (Light)target.GetComponent(typeof(Light));
        if (light != null)
            light.color = colour;
    }

    // --- Audio ---

    public static void TweenAudioFrom(GameObject target, float volume, float pitch, float seconds)
    {
        TweenAudioFrom(target, BuildArgs(GameTexts.KeyVolume, volume, GameTexts.KeyPitch, pitch,
                                         GameTexts.KeyDuration, seconds));
    }

    public static void TweenAudioFrom(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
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
        float presentVolume = source.volume, presentPitch = source.pitch;
        source.volume = args.Contains(GameTexts.KeyVolume) ? (float)args[GameTexts.KeyVolume] : presentVolume;
        source.pitch = args.Contains(GameTexts.KeyPitch) ? (float)args[GameTexts.KeyPitch] : presentPitch;
        args[GameTexts.KeyVolume] = presentVolume;
        args[GameTexts.KeyPitch] = presentPitch;
        AddLinearEase(args);
        Launch(target, args, GameTexts.KindAudio, GameTexts.MethodTo);
    }

    public static void TweenAudioTo(GameObject target, float volume, float pitch, float seconds)
    {
        TweenAudioTo(target, BuildArgs(GameTexts.KeyVolume, volume, GameTexts.KeyPitch, pitch,
                                       GameTexts.KeyDuration, seconds));
    }

    public static void TweenAudioTo(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
        AddLinearEase(args);
        Launch(target, args, GameTexts.KindAudio, GameTexts.MethodTo);
    }

    // --- Clips ---

    public static void PlayClip(GameObject target, AudioClip clip, float delaySeconds)
    {
        PlayClip(target, BuildArgs(GameTexts.KeyAudioClip, clip, GameTexts.KeyDelay, delaySeconds));
    }

    // A clip tween has a kind and no method: it lasts the clip's length.
    public static void PlayClip(GameObject target, Hashtable args)
    {
        args = NormalizeArgs(args);
        args[GameTexts.KeyKind] = GameTexts.KindClip;
        StartNewTween(target, args);
    }
}
