// Audio from scripts: the handlers of clips, sources and the listener, and
// script clips whose samples managed callbacks produce, rendered through the
// host's offline output and measured.
using System;
using System.Collections.Generic;
using System.Threading;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class AudioTests
    {
        const string kDelayed =
            "Delayed playback via the optional argument of Play is deprecated. Use PlayDelayed instead!";
        const string kPitchInfinite = "Attempt to set pitch to infinite value from script ignored!";
        const string kPitchNaN = "Attempt to set pitch to NaN value from script ignored!";
        const int kRate = 44100;

        [TearDown]
        public void RestoreGlobals()
        {
            Time.timeScale = 1.0F;
            AudioListener.pause = false;
        }

        static AudioSource NewSource(AudioClip clip)
        {
            GameObject holder = Host.NewGameObject("Speaker");
            AudioSource source = (AudioSource)holder.AddComponent(typeof(AudioSource));
            source.clip = clip;
            return source;
        }

        // A reader of a constant value, counting what it was asked for.
        class Constant
        {
            public float value;
            public List<int> requests = new List<int>();
            public List<int> threads = new List<int>();
            public void Read(float[] data)
            {
                requests.Add(data.Length);
                threads.Add(Thread.CurrentThread.ManagedThreadId);
                for (int i = 0; i < data.Length; ++i)
                    data[i] = value;
            }
        }

        // A sine of that frequency, continuing across calls and seeks.
        class Sine
        {
            public double frequency;
            public int channels;
            public int position;
            public List<int> positions = new List<int>();
            public void Read(float[] data)
            {
                for (int frame = 0; frame < data.Length / channels; ++frame, ++position)
                    for (int c = 0; c < channels; ++c)
                        data[frame * channels + c] = (float)(0.5 * Math.Sin(2 * Math.PI * frequency * position / kRate));
            }
            public void SetPosition(int newPosition)
            {
                positions.Add(newPosition);
                position = newPosition;
            }
        }

        // The frequency of the largest magnitude of the first channel's
        // spectrum between from and to, in steps of 0.05 Hz.
        static double PeakFrequency(float[] rendered, int channels, double from, double to)
        {
            int frames = rendered.Length / channels;
            double best = 0, bestFrequency = 0;
            for (double f = from; f <= to; f += 0.05)
            {
                double re = 0, im = 0, w = 2 * Math.PI * f / kRate;
                for (int n = 0; n < frames; ++n)
                {
                    re += rendered[n * channels] * Math.Cos(w * n);
                    im -= rendered[n * channels] * Math.Sin(w * n);
                }
                double magnitude = re * re + im * im;
                if (magnitude > best)
                {
                    best = magnitude;
                    bestFrequency = f;
                }
            }
            return bestFrequency;
        }

        static int FirstAudibleFrame(float[] rendered, int channels)
        {
            for (int i = 0; i < rendered.Length; ++i)
                if (Math.Abs(rendered[i]) > 1e-4)
                    return i / channels;
            return -1;
        }

        [Test]
        public void EveryHandlerRunsOnALiveThisAndRaisesOnADeadOne()
        {
            Assert.AreEqual(kRate, AudioHost.SampleRate(), "the offline output mixes at the clip's rate");
            AudioClip clip = AudioClip.Create("tone", 22050, 2, kRate, false, false);
            Assert.AreEqual(0.5F, clip.length, 1e-6);
            Assert.AreEqual(22050, clip.samples);
            Assert.AreEqual(2, clip.channels);
            Assert.AreEqual(kRate, clip.frequency);
            Assert.IsTrue(clip.isReadyToPlay);
            float[] data = new float[8];
            for (int i = 0; i < data.Length; ++i)
                data[i] = 0.25F * i / data.Length;
            clip.SetData(data, 100);
            float[] back = new float[8];
            clip.GetData(back, 100);
            CollectionAssert.AreEqual(data, back);

            AudioListener.volume = 0.5F;
            Assert.AreEqual(0.5F, AudioListener.volume);
            AudioListener.volume = 1.0F;
            AudioListener.pause = true;
            AudioListener.pause = false;

            AudioSource source = NewSource(clip);
            source.playOnAwake = false;
            source.volume = 2.0F;
            Assert.AreEqual(1.0F, source.volume, "clamped by the source");
            source.pitch = 1.5F;
            Assert.AreEqual(1.5F, source.pitch);
            Assert.AreSame(clip, source.clip);
            Assert.IsFalse(source.isPlaying);
            source.Play();
            Assert.IsTrue(source.isPlaying);
            source.Pause();
            Assert.IsFalse(source.isPlaying);
            source.PlayOneShot(clip);
            source.PlayOneShot(null);
            Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");

            // A destroyed this and a wrapper whose id names nothing.
            AudioClip dead = AudioClip.Create("dead", 10, 1, kRate, false, false);
            Object.DestroyImmediate(dead);
            AudioClip missing = (AudioClip)Host.MakeWrapper(typeof(AudioClip), 0x7ffffff0);
            AudioSource deadSource = NewSource(null);
            Object.DestroyImmediate(deadSource);
            var calls = new Dictionary<string, Action>
            {
                {"length", () => { var x = dead.length; }},
                {"samples", () => { var x = dead.samples; }},
                {"channels", () => { var x = missing.channels; }},
                {"frequency", () => { var x = missing.frequency; }},
                {"isReadyToPlay", () => { var x = dead.isReadyToPlay; }},
                {"GetData", () => dead.GetData(new float[2], 0)},
                {"SetData", () => missing.SetData(new float[2], 0)},
                {"get_volume", () => { var x = deadSource.volume; }},
                {"set_volume", () => deadSource.volume = 1},
                {"get_pitch", () => { var x = deadSource.pitch; }},
                {"set_pitch", () => deadSource.pitch = 1},
                {"get_clip", () => { var x = deadSource.clip; }},
                {"set_clip", () => deadSource.clip = clip},
                {"Play", () => deadSource.Play()},
                {"Pause", () => deadSource.Pause()},
                {"isPlaying", () => { var x = deadSource.isPlaying; }},
                {"PlayOneShot", () => deadSource.PlayOneShot(clip, 1)},
                {"playOnAwake", () => deadSource.playOnAwake = true},
            };
            foreach (var call in calls)
            {
                var e = Assert.Throws<NullReferenceException>(() => call.Value(), call.Key);
                Assert.AreEqual("", e.Message, call.Key);
            }
        }

        [Test]
        public void BoolsCrossAsOneByte()
        {
            // 2D and streamed: a stream is read while it plays, a sample at once.
            var streamed = new Constant { value = 0.5F };
            AudioClip stream = AudioClip.Create("s", kRate, 1, kRate, false, true, streamed.Read);
            Assert.AreEqual(0, streamed.requests.Count, "a stream is read only while it plays");
            var sampled = new Constant { value = 0.5F };
            AudioClip sample = AudioClip.Create("t", kRate, 1, kRate, true, false, sampled.Read);
            Assert.Greater(sampled.requests.Count, 0, "a sample is filled at its creation");
            Assert.AreEqual(1.0F, stream.length, 1e-6);
            Assert.AreEqual(1.0F, sample.length, 1e-6);
        }

        [Test]
        public void DelayedPlayWarnsOnceAndStartsOneSecondLater()
        {
            var reader = new Constant { value = 0.5F };
            AudioClip clip = AudioClip.Create("dc", 3 * kRate, 1, kRate, false, true, reader.Read);
            AudioSource source = NewSource(clip);
            Assert.AreEqual(-1, FirstAudibleFrame(AudioHost.Render(4096), AudioHost.Channels()), "silent before");
            Host.ClearLog();
            source.Play(44100);
            Assert.AreEqual(1, Host.LogCount());
            Assert.AreEqual(kDelayed, Host.LogText(0));
            Host.RunFrames(1);
            int channels = AudioHost.Channels();
            float[] rendered = AudioHost.Render(2 * kRate);
            Assert.AreEqual(kRate, FirstAudibleFrame(rendered, channels));
            Assert.AreEqual(1, Host.LogCount(), "once");
        }

        [Test]
        public void InfiniteAndNaNPitchAreIgnoredWithTheirWarnings()
        {
            AudioSource source = NewSource(null);
            source.pitch = 0.75F;
            var cases = new[] {
                new { value = float.PositiveInfinity, text = kPitchInfinite },
                new { value = float.NegativeInfinity, text = kPitchInfinite },
                new { value = float.NaN, text = kPitchNaN },
            };
            foreach (var c in cases)
            {
                Host.ClearLog();
                source.pitch = c.value;
                Assert.AreEqual(0.75F, source.pitch, c.text);
                Assert.AreEqual(1, Host.LogCount(), c.text);
                Assert.AreEqual(c.text, Host.LogText(0));
                Assert.AreEqual(source.GetInstanceId(), Host.LogContext(0));
            }
        }

        [Test]
        public void GetDataAsksForTheArrayLengthOverTheChannelCount()
        {
            // 600 frames of two samples: an array of 1,000 floats is 500
            // frames, so asking for 1,000 frames would run past the clip
            // and show in what comes back.
            AudioClip clip = AudioClip.Create("stereo", 600, 2, kRate, false, false);
            float[] data = new float[1200];
            for (int i = 0; i < data.Length; ++i)
                data[i] = 0.001F * (i + 1);
            clip.SetData(data, 0);
            float[] back = new float[1000];
            clip.GetData(back, 0);
            for (int i = 0; i < back.Length; ++i)
                Assert.AreEqual(data[i], back[i], "sample " + i);
            // Past the clip's end: 500 frames at frame 300 wrap to its start.
            float[] wrapped = new float[1000];
            clip.GetData(wrapped, 300);
            for (int i = 0; i < wrapped.Length; ++i)
                Assert.AreEqual(data[(600 + i) % 1200], wrapped[i], "sample " + i + " from frame 300");
            Assert.AreEqual(0, Host.LogCount());
        }

        [Test]
        public void SettingTheSameClipKeepsTheSourcePlayingAndANullOneShotDoesNothing()
        {
            AudioClip clip = AudioClip.Create("c", kRate, 1, kRate, false, false);
            AudioSource source = NewSource(clip);
            source.Play();
            source.clip = clip;
            Assert.IsTrue(source.isPlaying);
            source.PlayOneShot(null, 1.0F);
            Assert.IsTrue(source.isPlaying);
            Assert.AreEqual(0, Host.LogCount());
            source.clip = null;
            Assert.IsNull(source.clip);
            Assert.IsFalse(source.isPlaying);
        }

        [Test]
        public void ANullNameRaisesBeforeAnyClipExists()
        {
            int before = Object.FindObjectsOfType(typeof(AudioClip)).Length;
            Assert.Throws<NullReferenceException>(() => AudioClip.Create(null, 10, 1, kRate, false, false));
            Assert.AreEqual(before, Object.FindObjectsOfType(typeof(AudioClip)).Length);
        }

        [Test]
        public void WithoutAReaderTheClipRendersSilence()
        {
            AudioClip clip = AudioClip.Create("quiet", kRate, 1, kRate, false, true);
            NewSource(clip).Play();
            Host.RunFrames(1);
            Assert.AreEqual(-1, FirstAudibleFrame(AudioHost.Render(4096), AudioHost.Channels()));
        }

        [Test]
        public void RemovingADelegateNeverAddedChangesNothing()
        {
            var reader = new Constant();
            AudioClip clip = AudioClip.Create("r", 100, 1, kRate, false, true, reader.Read);
            var other = new Constant();
            clip.RemoveReader(other.Read);
            Assert.AreEqual(1, clip.Reader.GetInvocationList().Length);
            clip.RemoveSetPosition(p => {});
            Assert.IsNull(clip.SetPosition);
            clip.AddReader(other.Read);
            Assert.AreEqual(2, clip.Reader.GetInvocationList().Length);
            clip.RemoveReader(other.Read);
            Assert.AreEqual(1, clip.Reader.GetInvocationList().Length);
        }

        [Test]
        public void PlayClipAtPointLivesForTheLengthScaledByTheTimeScale()
        {
            AudioClip clip = AudioClip.Create("two seconds", 2 * kRate, 1, kRate, false, false);
            Time.timeScale = 0.5F;
            AudioSource.PlayClipAtPoint(clip, new Vector3(1, 2, 3));
            var holder = GameObject.Find("One shot audio");
            Assert.IsNotNull(holder);
            Assert.AreEqual(new Vector3(1, 2, 3), holder.transform.position);
            Assert.IsTrue(((AudioSource)holder.GetComponent(typeof(AudioSource))).isPlaying);
            // Frames of 1/60 s at half speed: one second of game time is
            // 120 frames.
            Host.RunFrames(115);
            Assert.IsTrue(holder != null, "still there before one second of game time");
            Host.RunFrames(10);
            Assert.IsTrue(holder == null, "gone after one second of game time");
        }

        [Test]
        public void StreamAndSampleClipsRenderTheReadersSine()
        {
            int channels = AudioHost.Channels();
            foreach (bool stream in new[] { true, false })
            {
                var sine = new Sine { frequency = 440, channels = 2 };
                AudioClip clip = AudioClip.Create("sine", 3 * kRate, 2, kRate, false, stream, sine.Read, sine.SetPosition);
                Assert.AreEqual(3 * kRate, clip.samples);
                Assert.AreEqual(2, clip.channels);
                Assert.AreEqual(3.0F, clip.length, 1e-6);
                AudioSource source = NewSource(clip);
                source.Play();
                Host.RunFrames(1);
                float[] rendered = AudioHost.Render(2 * kRate);
                Assert.AreEqual(440.0, PeakFrequency(rendered, channels, 430, 450), 0.5, "stream " + stream);
                Object.DestroyImmediate(source.gameObject);
            }
        }

        [Test]
        public void TheSetPositionCallbackHearsLoopsAndSeeks()
        {
            var sine = new Sine { frequency = 440, channels = 1 };
            AudioClip clip = AudioClip.Create("loop", 1000, 1, kRate, false, true, sine.Read, sine.SetPosition);
            AudioSource source = NewSource(clip);
            AudioHost.SetLoop(source, true);
            source.Play();
            Host.RunFrames(1);
            sine.positions.Clear();
            // 8192 frames of a 1000-frame loop: back to the start each time.
            AudioHost.Render(8192);
            Assert.GreaterOrEqual(sine.positions.Count, 7, "a seek to the start on every loop");
            foreach (int position in sine.positions)
                Assert.AreEqual(0, position);

            // Playing again seeks the stream back to its start as well.
            AudioHost.SetLoop(source, false);
            AudioHost.Render(2048);
            sine.positions.Clear();
            source.Play();
            Host.RunFrames(1);
            AudioHost.Render(64);
            CollectionAssert.Contains(sine.positions, 0);
        }

        [Test]
        public void AThrowingReaderIsLoggedOncePerCallAndTheBufferStays()
        {
            int calls = 0;
            AudioClip clip = AudioClip.Create("bad", kRate, 1, kRate, false, true,
                                              data => { ++calls; throw new InvalidOperationException("no samples"); });
            NewSource(clip).Play();
            Host.RunFrames(1);
            Host.ClearLog();
            AudioHost.Render(4096);
            Assert.Greater(calls, 0);
            Assert.AreEqual(calls, Host.LogCount());
            for (int i = 0; i < Host.LogCount(); ++i)
                StringAssert.Contains("no samples", Host.LogText(i));
            Assert.AreEqual(clip.GetInstanceId(), Host.LogContext(0));
        }

        [Test]
        public void LongRequestsArriveInOrderInCallsOfAtMost4096Floats()
        {
            var reader = new Constant { value = 0.25F };
            AudioClip clip = AudioClip.Create("long", 5000, 2, kRate, false, false, reader.Read);
            Assert.Greater(reader.requests.Count, 1);
            int total = 0;
            foreach (int n in reader.requests)
            {
                Assert.LessOrEqual(n, 4096);
                total += n;
            }
            Assert.AreEqual(10000, total);
            float[] back = new float[10000];
            clip.GetData(back, 0);
            foreach (float f in back)
                Assert.AreEqual(0.25F, f);
        }
    }
}
