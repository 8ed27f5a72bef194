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

        [Test]
        public void AKitRestartGivesEachBehaviourItsUnitAgainBypassedWhenDisabled()
        {
            GameObject first = Host.NewGameObject("Enabled");
            AudioSource source = NewSource(first, Constant(kRate));
            var enabled = (FilterDoubler)Host.AddScript(first, typeof(FilterDoubler));
            GameObject second = Host.NewGameObject("Disabled");
            var disabled = (FilterDoubler)Host.AddScript(second, typeof(FilterDoubler));
            disabled.enabled = false;
            Assert.AreEqual(0, AudioHost.FilterBypass(enabled));
            Assert.AreEqual(1, AudioHost.FilterBypass(disabled));

            AudioHost.RestartKit();
            Assert.AreEqual(0, AudioHost.FilterBypass(enabled), "a unit again, not bypassed");
            Assert.AreEqual(1, AudioHost.FilterBypass(disabled), "a unit again, bypassed");
            float reference = Reference();
            // A fresh clip: what is tested is the filter's unit, not the clips' restart.
            source.clip = Constant(kRate);
            source.Play();
            Assert.IsTrue(source.isPlaying);
            float[] after = AudioHost.Render(4096);
            Assert.AreEqual(2 * reference, LeftAt(after, 2000), 1e-5, "the new unit filters; peak " + Peak(after) + " blocks " + enabled.lengths.Count);
        }

        [Test]
        public void ABlockWritesNoMoreThanItsOutputAndZeroFillsMissingChannels()
        {
            GameObject holder = Host.NewGameObject("Doubler");
            var doubler = (FilterDoubler)Host.AddScript(holder, typeof(FilterDoubler));
            // Four input channels into two: two of each frame, nothing past the output.
            float[] narrowed = AudioHost.FilterBlock(doubler, 4, 4, 2);
            Assert.AreEqual(4 * 2 + 4, narrowed.Length);
            for (int frame = 0; frame < 4; ++frame)
                for (int c = 0; c < 2; ++c)
                    Assert.AreEqual(2.0F * (frame * 4 + c + 1), narrowed[frame * 2 + c], "frame " + frame);
            for (int i = 8; i < 12; ++i)
                Assert.AreEqual(-7.0F, narrowed[i], "guard " + i);
            Assert.AreEqual(4, doubler.channelCounts[doubler.channelCounts.Count - 1], "the input's channels");
            Assert.AreEqual(16, doubler.lengths[doubler.lengths.Count - 1]);

            // One input channel into two: the second is silence.
            float[] widened = AudioHost.FilterBlock(doubler, 4, 1, 2);
            for (int frame = 0; frame < 4; ++frame)
            {
                Assert.AreEqual(2.0F * (frame + 1), widened[frame * 2]);
                Assert.AreEqual(0.0F, widened[frame * 2 + 1]);
            }
            for (int i = 8; i < 12; ++i)
                Assert.AreEqual(-7.0F, widened[i], "guard " + i);
        }

        [Test]
        public void ABlockLongerThanTheFilterArrayPassesUnfilteredWithOneWarning()
        {
            GameObject holder = Host.NewGameObject("Doubler");
            var doubler = (FilterDoubler)Host.AddScript(holder, typeof(FilterDoubler));
            Host.ClearLog();
            for (int round = 0; round < 2; ++round)
            {
                // The kit's blocks are 1024 frames of two channels: 2048 fit.
                float[] passed = AudioHost.FilterBlock(doubler, 2048, 2, 2);
                for (int i = 0; i < 4096; ++i)
                    Assert.AreEqual((float)(i + 1), passed[i], "sample " + i);
                Assert.AreEqual(-7.0F, passed[4096]);
            }
            Assert.AreEqual(0, doubler.lengths.Count, "the script never saw it");
            Assert.AreEqual(1, Host.LogCount());
            Assert.AreEqual(
                "An audio block of 4096 samples does not fit the script filter array of 2048: the block passes unfiltered",
                Host.LogText(0));
        }
    }
}
