// Script audio filters: behaviours whose scripts have OnAudioFilterRead in
// the chains of their game objects' sources, rendered through the host's
// offline output.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    public class FilterDoubler : MonoBehaviour
    {
        public List<int> lengths = new List<int>();
        public List<int> channelCounts = new List<int>();
        void OnAudioFilterRead(float[] data, int channels)
        {
            lengths.Add(data.Length);
            channelCounts.Add(channels);
            for (int i = 0; i < data.Length; ++i)
                data[i] *= 2.0F;
        }
    }

    public class FilterThrower : MonoBehaviour
    {
        void OnAudioFilterRead(float[] data, int channels)
        {
            for (int i = 0; i < data.Length; ++i)
                data[i] = 9.0F;
            throw new InvalidOperationException("filter broke");
        }
    }

    public class FilterSine : MonoBehaviour
    {
        public const double kFrequency = 441.0;
        int position;
        void OnAudioFilterRead(float[] data, int channels)
        {
            for (int frame = 0; frame < data.Length / channels; ++frame, ++position)
                for (int c = 0; c < channels; ++c)
                    data[frame * channels + c] = (float)(0.5 * Math.Sin(2 * Math.PI * kFrequency * position / 44100.0));
        }
    }

    public class FilterLess : MonoBehaviour
    {
        void Update() { }
    }

    [TestFixture]
    public class AudioFilterTests
    {
        const int kRate = 44100;
        const float kLevel = 0.25F;

        static AudioClip Constant(int frames)
        {
            AudioClip clip = AudioClip.Create("constant", frames, 1, kRate, false, false);
            float[] data = new float[frames];
            for (int i = 0; i < frames; ++i)
                data[i] = kLevel;
            clip.SetData(data, 0);
            return clip;
        }

        static AudioSource NewSource(GameObject holder, AudioClip clip)
        {
            AudioSource source = (AudioSource)holder.AddComponent(typeof(AudioSource));
            source.clip = clip;
            return source;
        }

        // The left channel of a frame well inside the render.
        static float LeftAt(float[] rendered, int frame)
        {
            return rendered[frame * AudioHost.Channels()];
        }

        static float Peak(float[] rendered)
        {
            float peak = 0;
            foreach (float sample in rendered)
                peak = Math.Max(peak, Math.Abs(sample));
            return peak;
        }

        // The left sample of frame 2000 of a source of the constant clip
        // alone (the mixer's own gain for it).
        static float Reference()
        {
            AudioSource source = NewSource(Host.NewGameObject("Reference"), Constant(kRate));
            source.Play();
            float reference = LeftAt(AudioHost.Render(4096), 2000);
            source.Pause();
            Assert.Greater(reference, 0.1F);
            return reference;
        }

        [TearDown]
        public void ClearLog()
        {
            Host.ClearLog();
        }

        [Test]
        public void ADoublingScriptDoublesEveryStereoBlockOf1024Frames()
        {
            float reference = Reference();
            GameObject holder = Host.NewGameObject("Speaker");
            AudioSource source = NewSource(holder, Constant(kRate));
            var doubler = (FilterDoubler)Host.AddScript(holder, typeof(FilterDoubler));
            source.Play();
            float[] rendered = AudioHost.Render(4096);
            Assert.AreEqual(2 * reference, LeftAt(rendered, 2000), 1e-5);
            Assert.AreEqual(4, doubler.lengths.Count, "one call per kit block");
            foreach (int length in doubler.lengths)
                Assert.AreEqual(2048, length);
            foreach (int channels in doubler.channelCounts)
                Assert.AreEqual(2, channels);

            // Disabled, the block passes as it came, not as the script left it.
            doubler.enabled = false;
            Assert.AreEqual(reference, LeftAt(AudioHost.Render(4096), 2000), 1e-5);
            doubler.enabled = true;
            Assert.AreEqual(2 * reference, LeftAt(AudioHost.Render(4096), 2000), 1e-5);
            Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");
        }

        [Test]
        public void AThrowingScriptPassesItsBlockAndIsLoggedOncePerBlock()
        {
            float reference = Reference();
            GameObject holder = Host.NewGameObject("Speaker");
            AudioSource source = NewSource(holder, Constant(kRate));
            Host.AddScript(holder, typeof(FilterThrower));
            source.Play();
            Host.ClearLog();
            float[] rendered = AudioHost.Render(3 * 1024);
            Assert.AreEqual(reference, LeftAt(rendered, 2000), 1e-5, "the input, not the script's nines");
            Assert.AreEqual(3, Host.LogCount());
            for (int i = 0; i < 3; ++i)
                StringAssert.Contains("filter broke", Host.LogText(i));
        }

        [Test]
        public void ABehaviourOnAnInactiveObjectGetsItsFilterOnceActiveAndAskedAgain()
        {
            float reference = Reference();
            GameObject holder = Host.NewGameObject("Speaker");
            AudioSource source = NewSource(holder, Constant(kRate));
            holder.SetActive(false);
            var doubler = (FilterDoubler)Host.AddScript(holder, typeof(FilterDoubler));
            holder.SetActive(true);
            source.Play();
            Assert.AreEqual(2 * reference, LeftAt(AudioHost.Render(4096), 2000), 1e-5);
            Assert.Greater(doubler.lengths.Count, 0);
        }

        [Test]
        public void AScriptWithoutTheMethodGivesNoFilterAndAClipLessSourcePlaysAScriptSine()
        {
            GameObject quiet = Host.NewGameObject("Quiet");
            AudioSource silent = NewSource(quiet, null);
            Host.AddScript(quiet, typeof(FilterLess));
            silent.Play();
            Assert.IsFalse(silent.isPlaying, "nothing to play: the behaviour has no filter");
            Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");

            GameObject holder = Host.NewGameObject("Generator");
            AudioSource source = NewSource(holder, null);
            Host.AddScript(holder, typeof(FilterSine));
            source.Play();
            Assert.IsTrue(source.isPlaying);
            float[] rendered = AudioHost.Render(kRate / 4);
            Assert.Greater(Peak(rendered), 0.2F, "the script's sine is heard");
            // The zero crossings of a 441 Hz sine: 100 frames apart.
            int channels = AudioHost.Channels();
            int crossings = 0;
            for (int n = 1; n < rendered.Length / channels; ++n)
                if ((rendered[(n - 1) * channels] < 0) != (rendered[n * channels] < 0))
                    ++crossings;
            Assert.AreEqual(2 * FilterSine.kFrequency * 0.25, crossings, 2);
        }

        [Test]
        public void DestroyingTheBehaviourThatHeadsAPlayingSourceStopsTheSourceFirst()
        {
            GameObject holder = Host.NewGameObject("Generator");
            AudioSource source = NewSource(holder, null);
            MonoBehaviour generator = Host.AddScript(holder, typeof(FilterSine));
            source.Play();
            Assert.IsTrue(source.isPlaying);
            AudioHost.Render(2048);
            Object.DestroyImmediate(generator);
            Assert.IsFalse(source.isPlaying);
            Assert.AreEqual(0F, Peak(AudioHost.Render(2048)));
            Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");
        }
    }
}
