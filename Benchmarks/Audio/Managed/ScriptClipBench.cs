// The managed half of Script.PcmReader: a sine reader given to a clip's
// wrapper the way AudioClip.Create stores it.
using System;
using System.Reflection;

namespace ScriptClipBench
{
    public static class Loops
    {
        class Sine
        {
            int position;
            public void Read(float[] data)
            {
                for (int i = 0; i < data.Length; ++i, ++position)
                    data[i] = (float)(0.5 * Math.Sin(2 * Math.PI * 440.0 * position / 44100.0));
            }
        }

        public static void Attach(VornaEngine.AudioClip clip)
        {
            FieldInfo field = typeof(VornaEngine.AudioClip).GetField("readerCallback",
                                                                      BindingFlags.NonPublic | BindingFlags.Instance);
            field.SetValue(clip, new VornaEngine.AudioClip.PCMReaderCallback(new Sine().Read));
        }
    }
}
