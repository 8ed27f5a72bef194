// What the combat fixtures share: inert templates to instantiate, clips of
// one constant level, and a log of the sounds the audio kit mixes frame by
// frame.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    static class Combat
    {
        internal const float kFrame = 1f / 60f;

        // A template object in the scene to instantiate; its clones are
        // live scene objects, found by name.
        internal static GameObject Template(string name, params Type[] components)
        {
            GameObject template = Host.NewGameObject(name);
            foreach (Type type in components)
            {
                if (typeof(MonoBehaviour).IsAssignableFrom(type))
                    Host.AddScript(template, type);
                else
                    template.AddComponent(type);
            }
            return template;
        }

        internal static GameObject At(string name, Vector3 position)
        {
            GameObject thing = Host.NewGameObject(name);
            Quaternion none = Quaternion.identity;
            Host.SetWorldPose(thing, ref position, ref none);
            return thing;
        }

        // A 2D clip of one level, 0.05 s long (three frames): each play shows in the mix as a
        // rise to that level.
        internal static AudioClip Clip(string name, float level)
        {
            int rate = AudioHost.SampleRate();
            AudioClip clip = AudioClip.Create(name, rate / 20, 1, rate, false, false);
            var data = new float[rate / 20];
            for (int i = 0; i < data.Length; ++i)
                data[i] = level;
            clip.SetData(data, 0);
            return clip;
        }

        // The live copies of a template, named after it.
        internal static List<GameObject> Clones(GameObject template)
        {
            var found = new List<GameObject>();
            foreach (Object thing in Object.FindObjectsOfType(typeof(GameObject)))
                if (thing.name == template.name + "(Clone)")
                    found.Add((GameObject)thing);
            return found;
        }
    }

    // Mixes one frame of output after each frame the test runs and notes
    // each sound: a stretch of audible samples, with its loudest one. The
    // tests space their sounds so that no two overlap.
    class SoundLog
    {
        public readonly List<float> onsets = new List<float>();
        public readonly List<int> frames = new List<int>();
        int frame;
        bool sounding;

        public void RunFrames(int count)
        {
            int channels = AudioHost.Channels();
            int block = AudioHost.SampleRate() / 60;
            for (int i = 0; i < count; ++i)
            {
                Host.RunFrames(1);
                float[] mixed = AudioHost.Render(block);
                for (int s = 0; s < block; ++s)
                {
                    float level = Math.Abs(mixed[s * channels]);
                    bool audible = level > 1e-4f;
                    if (audible && !sounding)
                    {
                        onsets.Add(level);
                        frames.Add(frame);
                    }
                    else if (audible)
                        onsets[onsets.Count - 1] = Math.Max(onsets[onsets.Count - 1], level);
                    sounding = audible;
                }
                ++frame;
            }
        }

        // Plays of a clip of that level: the centred pan gives each channel
        // the level times the square root of a half.
        public int Count(float level)
        {
            int n = 0;
            foreach (float onset in onsets)
                if (Math.Abs(onset - level * 0.70710678f) < 0.02f)
                    ++n;
            return n;
        }
    }
}
