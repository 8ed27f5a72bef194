// A script filter rendered on a render thread of the host's own (the
// stand-in for the kit's mixing thread) while the main thread allocates and
// collects: every block enters the runtime inside the thread's attachment,
// and the script's sine comes through whole.
using System;
using System.Collections.Generic;
using System.Threading;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    public class StressFilterSine : MonoBehaviour
    {
        public int blocks;
        public int offMainThread;
        public int mainThread;
        int position;
        void OnAudioFilterRead(float[] data, int channels)
        {
            ++blocks;
            if (Thread.CurrentThread.ManagedThreadId != mainThread)
                ++offMainThread;
            // Garbage on the render thread as well.
            var scratch = new List<double>(8);
            for (int frame = 0; frame < data.Length / channels; ++frame, ++position)
            {
                float value = (float)(0.5 * Math.Sin(2 * Math.PI * 441.0 * position / 44100.0));
                for (int c = 0; c < channels; ++c)
                    data[frame * channels + c] = value;
                if (frame % 256 == 0)
                    scratch.Add(value);
            }
        }
    }

    [TestFixture]
    public class AudioFilterStressTests
    {
        const int kRate = 44100;

        [Test]
        public void AScriptFilterRendersOnTheRenderThreadWhileTheMainThreadCollects()
        {
            GameObject holder = Host.NewGameObject("Generator");
            AudioSource source = (AudioSource)holder.AddComponent(typeof(AudioSource));
            var generator = (StressFilterSine)Host.AddScript(holder, typeof(StressFilterSine));
            generator.mainThread = Thread.CurrentThread.ManagedThreadId;
            source.Play();
            Assert.IsTrue(source.isPlaying);

            int channels = AudioHost.Channels();
            for (int round = 0; round < 8; ++round)
            {
                AudioHost.StartRenderThread(kRate / 2);
                var garbage = new List<object>();
                for (int i = 0; i < 2000; ++i)
                    garbage.Add(new float[64]);
                GC.Collect();
                GC.WaitForPendingFinalizers();
                float[] rendered = AudioHost.FinishRenderThread();
                Assert.AreEqual(kRate / 2 * channels, rendered.Length);
                float peak = 0;
                foreach (float sample in rendered)
                    peak = Math.Max(peak, Math.Abs(sample));
                Assert.Greater(peak, 0.2F, "round " + round + ": the sine came through");
            }
            Assert.Greater(generator.blocks, 8 * 21 - 1, "every block of four seconds");
            Assert.AreEqual(generator.blocks, generator.offMainThread, "no block on the main thread");
            Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");
        }
    }
}
