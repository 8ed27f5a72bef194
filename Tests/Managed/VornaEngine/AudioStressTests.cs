// Script clips read on a render thread of the host's own while the main
// thread allocates and collects: every callback runs inside the thread's
// attachment, off the main thread, and the sine comes through whole.
using System;
using System.Collections.Generic;
using System.Threading;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class AudioStressTests
    {
        const int kRate = 44100;

        [Test]
        public void ReadersRunOnTheRenderThreadWhileTheMainThreadCollects()
        {
            int mainThread = Thread.CurrentThread.ManagedThreadId;
            var threads = new HashSet<int>();
            int position = 0;
            int reads = 0;
            AudioClip.PCMReaderCallback reader = data =>
            {
                lock (threads)
                    threads.Add(Thread.CurrentThread.ManagedThreadId);
                ++reads;
                // Garbage on the render thread as well.
                var scratch = new List<double>(16);
                for (int i = 0; i < data.Length; ++i, ++position)
                {
                    data[i] = (float)(0.5 * Math.Sin(2 * Math.PI * 440.0 * position / kRate));
                    if (i % 512 == 0)
                        scratch.Add(data[i]);
                }
            };
            AudioClip clip = AudioClip.Create("stress", 60 * kRate, 1, kRate, false, true, reader);
            GameObject holder = Host.NewGameObject("Speaker");
            AudioSource source = (AudioSource)holder.AddComponent(typeof(AudioSource));
            source.clip = clip;
            source.Play();
            Host.RunFrames(1);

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
                Assert.Greater(peak, 0.1F, "round " + round + ": the sine came through");
            }
            Assert.Greater(reads, 0);
            Assert.IsFalse(threads.Contains(mainThread), "no read on the main thread");
        }
    }
}
