// The colour, audio and clip kinds of the tween component: their set-ups
// and per-frame steps.
//
// A colour tween colours the first source its object has, tested in this
// order: a GUI texture, a GUI text's material, every material of a
// renderer (one row of colorValues each, under the colour property the
// tween names), a light. An object with none of them tweens zeros and
// writes nothing.
using System;
using VornaEngine;

public partial class TweenComponent
{
    // Indexed by the ColorProperty value: the members are 0 to 7 in order,
    // and naming one per step would go through reflection.
    static readonly string[] ColorPropertyNames = Enum.GetNames(typeof(ColorProperty));

    static string ColorPropertyName(ColorProperty property)
    {
        int index = (int)property;
        return index >= 0 && index < ColorPropertyNames.Length ? ColorPropertyNames[index] : property.ToString();
    }

    // --- Dispatch ---

    partial void SetUpMediaTargets()
    {
        switch (kind)
        {
        case GameTexts.KindColor:
            if (method == GameTexts.MethodTo)
            {
                SetUpColorToTargets();
                apply = ApplyColorToStep;
            }
            break;
        case GameTexts.KindAudio:
            if (method == GameTexts.MethodTo)
            {
                SetUpAudioToTargets();
                apply = ApplyAudioToStep;
            }
            break;
        case GameTexts.KindClip:
            SetUpClipTargets();
            apply = ApplyClipStep;
            break;
        }
    }

    // --- Set-ups ---

    void SetUpColorToTargets()
    {
        var guiTexture = (GUITexture)GetComponent(typeof(GUITexture));
        var guiText = guiTexture == null ? (GUIText)GetComponent(typeof(GUIText)) : null;
        var renderer = guiTexture == null && guiText == null ? (Renderer)GetComponent(typeof(Renderer)) : null;
        if (guiTexture != null)
            colorValues = SingleColorRow(guiTexture.color);
        else if (guiText != null)
            colorValues = SingleColorRow(guiText.material.color);
        else if (renderer != null)
        {
            Material[] materials = renderer.materials;
            string property = ColorPropertyName(colorProperty);
            colorValues = new Color[materials.Length, 3];
            for (int i = 0; i < materials.Length; ++i)
            {
                Color present = materials[i].GetColor(property);
                colorValues[i, 0] = present;
                colorValues[i, 1] = present;
            }
        }
        else
        {
            var light = (Light)GetComponent(typeof(Light));
            colorValues = SingleColorRow(light != null ? light.color : new Color(0f, 0f, 0f, 0f));
        }

        for (int i = 0; i < colorValues.GetLength(0); ++i)
        {
            Color end = colorValues[i, 1];
            if (args.Contains(GameTexts.KeyColor))
                end = (Color)args[GameTexts.KeyColor];
            else
                end = ReplaceChannels(end, args);
            if (args.Contains(GameTexts.KeyAmount))
                end.a = (float)args[GameTexts.KeyAmount];
            else if (args.Contains(GameTexts.KeyAlpha))
                end.a = (float)args[GameTexts.KeyAlpha];
            colorValues[i, 1] = end;
        }
    }

    static Color[,] SingleColorRow(Color present)
    {
        var values = new Color[1, 3];
        values[0, 0] = present;
        values[0, 1] = present;
        return values;
    }

    // Each of the r, g, b and a keys the table holds replaces its channel.
    static Color ReplaceChannels(Color colour, System.Collections.Hashtable args)
    {
        if (args.Contains(GameTexts.KeyR))
            colour.r = (float)args[GameTexts.KeyR];
        if (args.Contains(GameTexts.KeyG))
            colour.g = (float)args[GameTexts.KeyG];
        if (args.Contains(GameTexts.KeyB))
            colour.b = (float)args[GameTexts.KeyB];
        if (args.Contains(GameTexts.KeyA))
            colour.a = (float)args[GameTexts.KeyA];
        return colour;
    }

    void SetUpAudioToTargets()
    {
        vec2Values = new Vector2[3];
        if (args.Contains(GameTexts.KeyAudioSource))
            audioTarget = (AudioSource)args[GameTexts.KeyAudioSource];
        else if (GetComponent(typeof(AudioSource)) != null)
            audioTarget = (AudioSource)GetComponent(typeof(AudioSource));
        else
        {
            Debug.LogLevel2(GameTexts.TweenAudioSourceMissingError);
            Retire();
            return;
        }
        // A source given as null under the key is missing too: the step skips it.
        if (audioTarget == null)
            return;
        vec2Values[0] = new Vector2(audioTarget.volume, audioTarget.pitch);
        vec2Values[1] = vec2Values[0];
        if (args.Contains(GameTexts.KeyVolume))
            vec2Values[1].x = (float)args[GameTexts.KeyVolume];
        if (args.Contains(GameTexts.KeyPitch))
            vec2Values[1].y = (float)args[GameTexts.KeyPitch];
    }

    void SetUpClipTargets()
    {
        if (args.Contains(GameTexts.KeyAudioSource))
            audioTarget = (AudioSource)args[GameTexts.KeyAudioSource];
        else if (GetComponent(typeof(AudioSource)) != null)
            audioTarget = (AudioSource)GetComponent(typeof(AudioSource));
        else
        {
            audioTarget = (AudioSource)gameObject.AddComponent(typeof(AudioSource));
            audioTarget.playOnAwake = false;
        }
        audioTarget.clip = (AudioClip)args[GameTexts.KeyAudioClip];
        if (args.Contains(GameTexts.KeyPitch))
            audioTarget.pitch = (float)args[GameTexts.KeyPitch];
        if (args.Contains(GameTexts.KeyVolume))
            audioTarget.volume = (float)args[GameTexts.KeyVolume];
        duration = audioTarget.clip.length / audioTarget.pitch;
    }

    // --- Steps ---

    void ApplyColorToStep()
    {
        int rows = colorValues.GetLength(0);
        for (int i = 0; i < rows; ++i)
        {
            Color start = colorValues[i, 0], end = colorValues[i, 1];
            colorValues[i, 2] = new Color(ease(start.r, end.r, progress), ease(start.g, end.g, progress),
                                          ease(start.b, end.b, progress), ease(start.a, end.a, progress));
        }
        WriteColors(2);
        if (progress == 1f)
            WriteColors(1);
    }

    // Writes column `slot` of colorValues to the object's first colour source.
    void WriteColors(int slot)
    {
        var guiTexture = (GUITexture)GetComponent(typeof(GUITexture));
        if (guiTexture != null)
        {
            guiTexture.color = colorValues[0, slot];
            return;
        }
        var guiText = (GUIText)GetComponent(typeof(GUIText));
        if (guiText != null)
        {
            guiText.material.color = colorValues[0, slot];
            return;
        }
        var renderer = (Renderer)GetComponent(typeof(Renderer));
        if (renderer != null)
        {
            Material[] materials = renderer.materials;
            // The name interned once for all the materials of the step.
            int property = Shader.PropertyToID(ColorPropertyName(colorProperty));
            // The renderer may have lost materials since the set-up.
            int rows = Math.Min(colorValues.GetLength(0), materials.Length);
            for (int i = 0; i < rows; ++i)
                materials[i].SetColor(property, colorValues[i, slot]);
            return;
        }
        var light = (Light)GetComponent(typeof(Light));
        if (light != null)
            light.color = colorValues[0, slot];
    }

    void ApplyAudioToStep()
    {
        vec2Values[2] = new Vector2(ease(vec2Values[0].x, vec2Values[1].x, progress),
                                    ease(vec2Values[0].y, vec2Values[1].y, progress));
        // The set-up found no source: the tween is retired and writes nothing.
        if (audioTarget == null)
            return;
        int slot = progress == 1f ? 1 : 2;
        audioTarget.volume = vec2Values[slot].x;
        audioTarget.pitch = vec2Values[slot].y;
    }

    // The clip plays once at the start of each pass; its frames change nothing.
    void ApplyClipStep() {}
}
