// The tween component's colour, audio and clip kinds over objects made
// here: the entry points, the colour sources of the set-up and the step,
// audio and clip tweens (the clip's plays heard in the mix), the smoothing
// helpers against a numpy damped step, the fade overlay and the solid
// screen texture (its stored pixels read back). Frames are 1/60 s of the
// host's virtual clock.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Diagnostics;
using NUnit.Framework;
using VornaEngine;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class TweenMediaTests
    {
        static string T(string name) { return GameConstants.Text("Assembly-Game", name); }

        static readonly string KeyTime = T("KeyDuration"), KeyColor = T("KeyColor"), KeyAlpha = T("KeyAlpha"),
                               KeyAmount = T("KeyAmount"), KeyR = T("KeyR"), KeyG = T("KeyG"), KeyA = T("KeyA"),
                               KeyWithChildren = T("KeyWithChildren"), KeyChildCopy = T("KeyChildCopy"),
                               KeyComplete = T("KeyCompleteCallback"), KeyVolume = T("KeyVolume"),
                               KeyPitch = T("KeyPitch"), KeyAudioSource = T("KeyAudioSource"),
                               KeyAudioClip = T("KeyAudioClip"), KeyLoop = T("KeyLoop"), KeyEase = T("KeyEase"),
                               KeyColorProperty = T("KeyColorProperty"), KeyPosition = T("KeyPosition"),
                               KeyRotation = T("KeyRotation"), KeyScale = T("KeyScale"), KeyX = T("KeyX"),
                               KeyOrientToPath = T("KeyOrientToPath"), KeyLookTarget = T("KeyLookTarget"),
                               KeyKind = T("KeyKind"), KeyMethod = T("KeyMethod"), KindColor = T("KindColor"),
                               KindAudio = T("KindAudio"), KindClip = T("KindClip"), MethodTo = T("MethodTo"),
                               OverlayName = T("FadeOverlayName"), FadeMissing = T("TweenCameraFadeMissingError"),
                               AudioMissing = T("TweenAudioSourceMissingError");

        const float kFrame = 1f / 60f;

        [SetUp]
        public void SetUp()
        {
            TweenComponent.activeTweens.Clear();
            DropOverlay();
            RenderHost.InternPropertyNames(true);
            Host.RunFrames(2);
            Game.TweenListener.Clear();
            Host.ClearLog();
        }

        [TearDown]
        public void TearDown()
        {
            TweenComponent.StopAll();
            TweenComponent.activeTweens.Clear();
            DropOverlay();
            RenderHost.InternPropertyNames(false);
            Host.RunFrames(1);
        }

        static void DropOverlay()
        {
            if (TweenComponent.cameraFade)
                Object.DestroyImmediate(TweenComponent.cameraFade);
            TweenComponent.cameraFade = null;
        }

        static Hashtable Table(params object[] items) { return TweenComponent.BuildArgs(items); }

        static TweenComponent Newest(GameObject target)
        {
            Component[] found = target.GetComponents(typeof(TweenComponent));
            return found.Length > 0 ? (TweenComponent)found[found.Length - 1] : null;
        }

        static int CountLogged(string text)
        {
            int count = 0;
            for (int i = 0; i < Host.LogCount(); ++i)
                if (Host.LogText(i).Contains(text))
                    ++count;
            return count;
        }

        static void RunOut(GameObject target, int limit)
        {
            for (int i = 0; i < limit && TweenComponent.CountOn(target) > 0; ++i)
                Host.RunFrames(1);
            Assert.AreEqual(0, TweenComponent.CountOn(target), "the tween retires");
        }

        static Hashtable TableOf(GameObject target)
        {
            foreach (Hashtable table in TweenComponent.activeTweens)
                if ((GameObject)table[T("KeyTarget")] == target)
                    return table;
            return null;
        }

        static void Exactly(Color expected, Color actual, string what)
        {
            Assert.IsTrue(expected.r == actual.r && expected.g == actual.g && expected.b == actual.b &&
                          expected.a == actual.a, what + ": expected " + expected + ", got " + actual);
        }

        static void Near(Color expected, Color actual, float tolerance, string what)
        {
            Assert.IsTrue(Math.Abs(expected.r - actual.r) <= tolerance && Math.Abs(expected.g - actual.g) <= tolerance &&
                          Math.Abs(expected.b - actual.b) <= tolerance && Math.Abs(expected.a - actual.a) <= tolerance,
                          what + ": expected " + expected + ", got " + actual);
        }

        static T Add<T>(GameObject target) where T : Component
        {
            return (T)target.AddComponent(typeof(T));
        }

        static GameObject WithLight(string name, Color colour)
        {
            GameObject target = Host.NewGameObject(name);
            Add<Light>(target).color = colour;
            return target;
        }

        static readonly Color kStart = new Color(0.2f, 0.4f, 0.6f, 0.8f);
        static readonly Color kEnd = new Color(0.9f, 0.1f, 0.3f, 0.5f);

        // --- Entry points ---

        [Test]
        public void AColourTweenStartsOnEveryDescendantAndOnlyTheParentCallsBack()
        {
            foreach (bool from in new[] { false, true })
            {
                Game.TweenListener.Clear();
                GameObject parent = WithLight("Parent", kStart);
                Host.AddScript(parent, typeof(Game.TweenListener));
                var children = new List<GameObject>();
                for (int i = 0; i < 3; ++i)
                {
                    GameObject child = WithLight("Child" + i, kStart);
                    Host.AddScript(child, typeof(Game.TweenListener));
                    Host.SetParent(child, parent);
                    children.Add(child);
                }
                Hashtable args = Table(KeyColor, kEnd, KeyTime, 0.1f, KeyComplete, "Finished");
                if (from)
                    TweenComponent.TweenColorFrom(parent, args);
                else
                    TweenComponent.TweenColorTo(parent, args);
                Assert.AreEqual(4, TweenComponent.CountAll(), "from " + from);
                Assert.IsFalse(TableOf(parent).Contains(KeyChildCopy));
                foreach (GameObject child in children)
                    Assert.AreEqual(true, TableOf(child)[KeyChildCopy], child.name);
                RunOut(parent, 30);
                foreach (GameObject child in children)
                    RunOut(child, 5);
                CollectionAssert.AreEqual(new[] { "complete:" }, Game.TweenListener.heard, "from " + from);
                Color landed = from ? kStart : kEnd;
                Exactly(landed, parent.light.color, "parent");
                foreach (GameObject child in children)
                    Exactly(landed, child.light.color, child.name);

                TweenComponent.TweenColorTo(parent, Table(KeyColor, kEnd, KeyTime, 0.1f, KeyWithChildren, false));
                Assert.AreEqual(1, TweenComponent.CountAll(), "without children");
                TweenComponent.StopAll();
                Host.RunFrames(1);
            }
        }

        [Test]
        public void ColourFromTakesTheAmountOverTheAlphaAndWritesTheFirstSourceAtOnce()
        {
            GameObject target = Host.NewGameObject("Panel");
            Add<GUITexture>(target).color = kStart;
            Material material = ((Renderer)target.AddComponent("MeshRenderer")).material;
            material.color = kStart;
            TweenComponent.TweenColorFrom(target, Table(KeyR, 1f, KeyAmount, 0.1f, KeyAlpha, 0.7f, KeyTime, 0.2f));
            Exactly(new Color(1f, kStart.g, kStart.b, 0.1f), target.guiTexture.color, "written at once");
            Exactly(kStart, material.color, "the renderer is not the first source");
            Hashtable table = TableOf(target);
            Assert.IsFalse(table.Contains(KeyAmount), "the amount is used up");
            Assert.AreEqual(0.7f, table[KeyAlpha], "the alpha key stays");
            Assert.AreEqual(kStart, table[KeyColor], "the end is the present colour");
            Assert.AreEqual(KindColor, table[KeyKind]);
            Assert.AreEqual(MethodTo, table[KeyMethod]);
            Assert.AreEqual(TweenComponent.EaseKind.Linear, table[KeyEase]);
            // The alpha key left behind becomes the end alpha of the set-up.
            RunOut(target, 30);
            Exactly(new Color(kStart.r, kStart.g, kStart.b, 0.7f), target.guiTexture.color, "landed");

            // The alpha forms forward to the colour forms.
            TweenComponent.TweenAlphaFrom(target, 0.25f, 0.1f);
            Assert.AreEqual(0.25f, target.guiTexture.color.a);
            RunOut(target, 30);
            Assert.AreEqual(0.7f, target.guiTexture.color.a);
            TweenComponent.TweenAlphaTo(target, 0f, 0.1f);
            RunOut(target, 30);
            Exactly(new Color(kStart.r, kStart.g, kStart.b, 0f), target.guiTexture.color, "faded out");
        }

        [Test]
        public void AudioFromNeedsASourceAndWritesTheStartAtOnce()
        {
            GameObject silent = Host.NewGameObject("Silent");
            TweenComponent.TweenAudioFrom(silent, 0.2f, 1.5f, 1f);
            Assert.AreEqual(1, CountLogged(AudioMissing));
            Assert.AreEqual(0, TweenComponent.CountAll());

            GameObject target = Host.NewGameObject("Speaker");
            AudioSource source = Add<AudioSource>(target);
            source.volume = 0.9f;
            source.pitch = 1.1f;
            TweenComponent.TweenAudioFrom(target, 0.2f, 1.5f, 0.25f);
            Assert.AreEqual(0.2f, source.volume);
            Assert.AreEqual(1.5f, source.pitch);
            Hashtable table = TableOf(target);
            Assert.AreEqual(0.9f, table[KeyVolume]);
            Assert.AreEqual(1.1f, table[KeyPitch]);
            Assert.AreEqual(KindAudio, table[KeyKind]);
            RunOut(target, 30);
            Assert.AreEqual(0.9f, source.volume);
            Assert.AreEqual(1.1f, source.pitch);

            // A source under the key is the one tweened, not the object's.
            GameObject other = Host.NewGameObject("Elsewhere");
            TweenComponent.TweenAudioFrom(other, Table(KeyAudioSource, source, KeyVolume, 0.5f, KeyTime, 0.1f));
            Assert.AreEqual(0.5f, source.volume);
            Assert.AreEqual(1.1f, source.pitch, "no pitch given: the present one");
            RunOut(other, 30);
            Assert.AreEqual(0.9f, source.volume);
        }

        [Test]
        public void ACameraFadeNeedsTheOverlayAndTweensItsColour()
        {
            TweenComponent.FadeCameraTo(1f, 0.2f);
            TweenComponent.FadeCameraFrom(Table(KeyAmount, 1f, KeyTime, 0.2f));
            Assert.AreEqual(2, CountLogged(FadeMissing));
            Assert.AreEqual(0, TweenComponent.CountAll(), "no table is built");

            GameObject overlay = TweenComponent.AddFadeOverlay();
            TweenComponent.FadeCameraTo(0.75f, 0.2f);
            Assert.AreEqual(1, TweenComponent.CountOn(overlay));
            RunOut(overlay, 30);
            Exactly(new Color(0.5f, 0.5f, 0.5f, 0.75f), overlay.guiTexture.color, "faded in");
            TweenComponent.FadeCameraFrom(1f, 0.2f);
            Assert.AreEqual(1f, overlay.guiTexture.color.a, "from: the start at once");
            RunOut(overlay, 30);
            Assert.AreEqual(0.75f, overlay.guiTexture.color.a, "back to where it was");
        }

        // --- Colour sources, one table for set-up and step ---

        enum Source { GuiTextureAndRenderer, GuiText, ThreeMaterials, Light, None }

        static GameObject Coloured(Source source)
        {
            GameObject target = Host.NewGameObject(source.ToString());
            switch (source)
            {
            case Source.GuiTextureAndRenderer:
                Add<GUITexture>(target).color = kStart;
                ((Renderer)target.AddComponent("MeshRenderer")).material.color = kStart;
                break;
            case Source.GuiText:
                Add<GUIText>(target).material.color = kStart;
                break;
            case Source.ThreeMaterials:
                var renderer = (Renderer)target.AddComponent("MeshRenderer");
                RenderHost.SetMaterialCount(renderer, 3);
                Material[] materials = renderer.materials;
                for (int i = 0; i < 3; ++i)
                {
                    materials[i].color = new Color(0.1f * i, kStart.g, kStart.b, kStart.a);
                    materials[i].SetColor("_TintColor", kStart);
                }
                break;
            case Source.Light:
                Add<Light>(target).color = kStart;
                break;
            }
            return target;
        }

        // What the object shows: one colour per material, or its one source.
        static Color[] Shown(GameObject target, string property)
        {
            if (target.guiTexture != null)
                return new[] { target.guiTexture.color };
            if (target.guiText != null)
                return new[] { target.guiText.material.color };
            if (target.renderer != null)
            {
                Material[] materials = target.renderer.materials;
                var colours = new Color[materials.Length];
                for (int i = 0; i < materials.Length; ++i)
                    colours[i] = materials[i].GetColor(property);
                return colours;
            }
            if (target.light != null)
                return new[] { target.light.color };
            return new Color[0];
        }

        [Test]
        public void EachSourceIsReadAndWrittenAsItsTableRowSays()
        {
            var rows = new[] {
                new { source = Source.GuiTextureAndRenderer, rows = 1, writes = true },
                new { source = Source.GuiText, rows = 1, writes = true },
                new { source = Source.ThreeMaterials, rows = 3, writes = true },
                new { source = Source.Light, rows = 1, writes = true },
                new { source = Source.None, rows = 1, writes = false },
            };
            foreach (var row in rows)
            {
                GameObject target = Coloured(row.source);
                Color[] before = Shown(target, "_Color");
                TweenComponent.TweenColorTo(target, Table(KeyColor, kEnd, KeyTime, 0.25f, KeyEase, "easeOutBack"));
                Host.RunFrames(2);
                TweenComponent tween = Newest(target);
                string what = row.source.ToString();
                Assert.AreEqual(row.rows, tween.colorValues.GetLength(0), what + ": rows");
                Assert.AreEqual(3, tween.colorValues.GetLength(1), what);
                for (int i = 0; i < row.rows; ++i)
                {
                    Exactly(row.writes ? before[i] : new Color(0f, 0f, 0f, 0f), tween.colorValues[i, 0], what + " start " + i);
                    Exactly(kEnd, tween.colorValues[i, 1], what + " end " + i);
                }
                Color[] midway = Shown(target, "_Color");
                for (int i = 0; i < midway.Length; ++i)
                    Exactly(tween.colorValues[i, 2], midway[i], what + ": every row each step " + i);
                RunOut(target, 40);
                Color[] after = Shown(target, "_Color");
                Assert.AreEqual(row.writes ? row.rows : 0, after.Length, what);
                for (int i = 0; i < after.Length; ++i)
                    Exactly(kEnd, after[i], what + ": lands exactly despite the overshooting curve " + i);
                if (row.source == Source.GuiTextureAndRenderer)
                    Exactly(kStart, target.renderer.material.color, "the renderer behind the GUI texture");
                if (row.source == Source.ThreeMaterials)
                    foreach (Color tint in Shown(target, "_TintColor"))
                        Exactly(kStart, tint, "another property untouched");
            }
        }

        [Test]
        public void TheEndComesFromTheColourOrTheChannelsAndTheAlphaFromTheAmountOrTheAlphaKey()
        {
            var rows = new[] {
                new { args = new object[] { KeyColor, kEnd, KeyR, 0f }, end = kEnd },
                new { args = new object[] { KeyR, 1f, KeyG, 0f }, end = new Color(1f, 0f, kStart.b, kStart.a) },
                new { args = new object[] { KeyA, 0.3f }, end = new Color(kStart.r, kStart.g, kStart.b, 0.3f) },
                new { args = new object[] { KeyColor, kEnd, KeyAmount, 0.05f, KeyAlpha, 0.6f },
                      end = new Color(kEnd.r, kEnd.g, kEnd.b, 0.05f) },
                new { args = new object[] { KeyA, 0.3f, KeyAlpha, 0.6f }, end = new Color(kStart.r, kStart.g, kStart.b, 0.6f) },
            };
            foreach (var row in rows)
            {
                GameObject target = WithLight("Lamp", kStart);
                Hashtable args = Table(row.args);
                args[KeyTime] = 0.1f;
                TweenComponent.TweenColorTo(target, args);
                RunOut(target, 30);
                Exactly(row.end, target.light.color, string.Join(" ", Array.ConvertAll(row.args, a => a.ToString())));
            }
        }

        [Test]
        public void TheColourPropertyNamesTheMaterialColourTweened()
        {
            Assert.AreEqual("_Color", ((TweenComponent.ColorProperty)0).ToString(), "the default");
            GameObject target = Coloured(Source.ThreeMaterials);
            TweenComponent.TweenColorTo(target, Table(KeyColor, kEnd, KeyTime, 0.1f, KeyColorProperty,
                                                      TweenComponent.ColorProperty._TintColor));
            RunOut(target, 30);
            Color[] tints = Shown(target, "_TintColor"), mains = Shown(target, "_Color");
            for (int i = 0; i < 3; ++i)
            {
                Exactly(kEnd, tints[i], "tint " + i);
                Exactly(new Color(0.1f * i, kStart.g, kStart.b, kStart.a), mains[i], "main " + i);
            }
        }

        // --- Audio and clip tweens ---

        [Test]
        public void AnAudioTweenIsLinearByDefaultAndLandsExactly()
        {
            GameObject target = Host.NewGameObject("Engine");
            AudioSource source = Add<AudioSource>(target);
            source.volume = 1f;
            source.pitch = 1f;
            TweenComponent.TweenAudioTo(target, 0.25f, 2.5f, 0.5f);
            TweenComponent tween = Newest(target);
            Host.RunFrames(1);
            Assert.AreEqual(TweenComponent.EaseKind.Linear, tween.easeKind);
            for (int frame = 0; frame < 20; ++frame)
            {
                Host.RunFrames(1);
                float along = (1f - source.volume) / 0.75f;
                Assert.AreEqual(along, (source.pitch - 1f) / 1.5f, 1e-5f, "volume and pitch move together");
                Assert.AreEqual(Mathf.Lerp(1f, 0.25f, along), source.volume, 1e-6f);
            }
            RunOut(target, 30);
            Assert.AreEqual(0.25f, source.volume);
            Assert.AreEqual(2.5f, source.pitch);
        }

        [Test]
        public void AnAudioTweenWithoutASourceIsReportedRetiredAndWritesNothing()
        {
            GameObject target = Host.NewGameObject("Mute");
            TweenComponent.TweenAudioTo(target, 0.5f, 2f, 0.5f);
            TweenComponent tween = Newest(target);
            Host.RunFrames(3);
            Assert.AreEqual(1, CountLogged(AudioMissing));
            Assert.AreEqual(0, TweenComponent.CountOn(target), "retired");
            Assert.AreEqual(0, TweenComponent.CountAll());
            Assert.IsNull(target.GetComponent(typeof(AudioSource)), "none added");
            Assert.AreEqual(0, CountLogged("Exception"));
            // The step the set-up chose still runs safely without a source.
            Assert.IsNotNull(tween.apply, "the audio step is chosen all the same");
            tween.progress = 1f;
            Assert.DoesNotThrow(() => tween.apply(), "the step writes to no source");
        }

        static AudioClip Blip(float seconds)
        {
            // Loud for its first 0.05 s only, so plays that follow each other are told apart.
            int rate = AudioHost.SampleRate();
            int samples = (int)(rate * seconds);
            AudioClip clip = AudioClip.Create("blip", samples, 1, rate, false, false);
            var data = new float[samples];
            for (int i = 0; i < rate / 20; ++i)
                data[i] = 0.5f;
            clip.SetData(data, 0);
            return clip;
        }

        [Test]
        public void AClipTweenAddsAQuietSourceAndLastsTheClipOverThePitch()
        {
            GameObject target = Host.NewGameObject("Horn");
            AudioClip clip = Blip(2f);
            Assert.AreEqual(2f, clip.length, 1e-4f);
            TweenComponent.PlayClip(target, Table(KeyAudioClip, clip, KeyPitch, 2f, KeyVolume, 0.5f));
            Hashtable table = TableOf(target);
            Assert.AreEqual(KindClip, table[KeyKind]);
            Assert.IsFalse(table.Contains(KeyMethod), "a clip has no method");
            Host.RunFrames(1);
            var source = (AudioSource)target.GetComponent(typeof(AudioSource));
            Assert.IsNotNull(source, "a source is added");
            Assert.IsFalse(AudioHost.PlaysOnAwake(source));
            Assert.AreSame(clip, source.clip);
            Assert.AreEqual(2f, source.pitch);
            Assert.AreEqual(0.5f, source.volume);
            TweenComponent tween = Newest(target);
            Assert.AreEqual(1f, tween.duration, 1e-6f, "2 s at pitch 2");
            int frames = 1;
            for (; frames < 120 && TweenComponent.CountOn(target) > 0; ++frames)
                Host.RunFrames(1);
            Assert.AreEqual(61, frames, 1, "one second of frames");

            // A typed form with a source of its own keeps it.
            GameObject speaker = Host.NewGameObject("Speaker");
            AudioSource own = Add<AudioSource>(speaker);
            own.playOnAwake = true;
            TweenComponent.PlayClip(speaker, clip, 0f);
            Host.RunFrames(1);
            Assert.AreEqual(1, speaker.GetComponents(typeof(AudioSource)).Length);
            Assert.IsTrue(AudioHost.PlaysOnAwake(own), "its own flag left alone");
            Assert.AreEqual(2f, Newest(speaker).duration, 1e-6f);
        }

        [Test]
        public void AClipPlaysOncePerPassLoopsIncluded()
        {
            var sounds = new SoundLog();
            sounds.RunFrames(2);
            GameObject target = Host.NewGameObject("Bell");
            // 0.5 s at pitch 2: a pass every 0.25 s (15 frames).
            TweenComponent.PlayClip(target, Table(KeyAudioClip, Blip(0.5f), KeyPitch, 2f, KeyLoop, "loop"));
            sounds.RunFrames(70);
            TweenComponent.StopOn(target);
            sounds.RunFrames(10);
            Assert.AreEqual(5, sounds.frames.Count, "plays at frames " + string.Join(", ", sounds.frames.ConvertAll(f => f.ToString()).ToArray()));
            for (int i = 1; i < sounds.frames.Count; ++i)
                Assert.AreEqual(15, sounds.frames[i] - sounds.frames[i - 1], 2, "pass " + i);

            // Without a loop: one play only.
            var once = new SoundLog();
            GameObject single = Host.NewGameObject("Gong");
            TweenComponent.PlayClip(single, Table(KeyAudioClip, Blip(0.5f), KeyPitch, 2f));
            once.RunFrames(60);
            Assert.AreEqual(1, once.frames.Count);
        }

        // --- Smoothing helpers ---

        [Test]
        public void TheValueHelpersMoveBySpeedTimesTheFrame()
        {
            Host.RunFrames(1);
            // The clock's frame is 1/60 s to within a float's rounding.
            Assert.AreEqual(kFrame, Time.deltaTime, 1e-8f);
            Assert.AreEqual(0.33333334f, TweenComponent.SmoothFloat(0f, 10f, 2f), 1e-7f);
            var cases = new[] { new[] { 1f, -4f, 0.5f }, new[] { -3f, 7f, 3f }, new[] { 2f, 2f, 9f } };
            foreach (float[] c in cases)
            {
                float expected = TweenComponent.SmoothFloat(c[0], c[1], c[2]);
                Assert.AreEqual(c[0] + (c[1] - c[0]) * c[2] * kFrame, expected, 1e-6f);
                Vector2 v2 = TweenComponent.SmoothVector2(new Vector2(c[0], c[1]), new Vector2(c[1], c[0]), c[2]);
                Assert.AreEqual(expected, v2.x, 1e-6f);
                Assert.AreEqual(TweenComponent.SmoothFloat(c[1], c[0], c[2]), v2.y, 1e-6f);
                Vector3 v3 = TweenComponent.SmoothVector3(new Vector3(c[0], c[1], c[0]), new Vector3(c[1], c[0], 5f), c[2]);
                Assert.AreEqual(expected, v3.x, 1e-6f);
                Assert.AreEqual(TweenComponent.SmoothFloat(c[1], c[0], c[2]), v3.y, 1e-6f);
                Assert.AreEqual(TweenComponent.SmoothFloat(c[0], 5f, c[2]), v3.z, 1e-6f);
                Rect r = TweenComponent.SmoothRect(new Rect(c[0], c[1], 1f, 2f), new Rect(c[1], c[0], 3f, -2f), c[2]);
                Assert.AreEqual(expected, r.x);
                Assert.AreEqual(TweenComponent.SmoothFloat(c[1], c[0], c[2]), r.y);
                Assert.AreEqual(TweenComponent.SmoothFloat(1f, 3f, c[2]), r.width);
                Assert.AreEqual(TweenComponent.SmoothFloat(2f, -2f, c[2]), r.height);
            }
        }

        static string Bits(float value)
        {
            return BitConverter.ToUInt32(BitConverter.GetBytes(value), 0).ToString("x8");
        }

        static float FromBits(string hex)
        {
            return BitConverter.ToSingle(BitConverter.GetBytes(Convert.ToUInt32(hex, 16)), 0);
        }

        // One damped step from rest for each (current, target, smoothing, dt).
        static float[] Model(string kind, List<float> inputs)
        {
            string program = Environment.GetEnvironmentVariable("VORNA_GAME_TWEEN_MODEL");
            string python = Environment.GetEnvironmentVariable("VORNA_GAME_MODEL_PYTHON");
            Assert.IsNotNull(program, "VORNA_GAME_TWEEN_MODEL");
            Assert.IsNotNull(python, "VORNA_GAME_MODEL_PYTHON");
            var start = new ProcessStartInfo(python, "\"" + program + "\" " + kind + " " +
                                                     string.Join(" ", inputs.ConvertAll(Bits).ToArray()));
            start.UseShellExecute = false;
            start.RedirectStandardOutput = true;
            start.RedirectStandardError = true;
            using (Process child = Process.Start(start))
            {
                string output = child.StandardOutput.ReadToEnd();
                string errors = child.StandardError.ReadToEnd();
                child.WaitForExit();
                Assert.AreEqual(0, child.ExitCode, errors);
                return Array.ConvertAll(output.Split(new[] { '\n' }, StringSplitOptions.RemoveEmptyEntries), FromBits);
            }
        }

        [Test]
        public void EachObjectHelperTakesOneDampedStepFromRest()
        {
            Host.RunFrames(1);
            float dt = Time.deltaTime;
            // helper, time (or none), present, target
            var rows = new[] {
                new { helper = "scale", time = 2f, from = new Vector3(1f, 1f, 1f), to = new Vector3(3f, 0.5f, 1f) },
                new { helper = "scale", time = -1f, from = new Vector3(1f, 2f, 1f), to = new Vector3(2f, 2f, 4f) },
                new { helper = "position", time = 1f, from = new Vector3(0f, 0f, 0f), to = new Vector3(10f, -4f, 2f) },
                new { helper = "position", time = -1f, from = new Vector3(5f, 1f, 0f), to = new Vector3(-5f, 1f, 3f) },
                new { helper = "rotation", time = 3f, from = new Vector3(10f, 20f, 0f), to = new Vector3(50f, 340f, 0f) },
                new { helper = "colour", time = 0.5f, from = new Vector3(0.2f, 0.4f, 0.6f), to = new Vector3(0.9f, 0.1f, 0.3f) },
                new { helper = "audio", time = 4f, from = new Vector3(1f, 1f, 0f), to = new Vector3(0.2f, 2f, 0f) },
            };
            var inputs = new List<float>();
            var results = new List<float>();
            var names = new List<string>();
            foreach (var row in rows)
            {
                GameObject target = Host.NewGameObject(row.helper);
                float t = row.time < 0f ? 0.05f : row.time * 0.05f;
                Hashtable args = row.time < 0f ? Table() : Table(KeyTime, row.time);
                Vector3 got;
                switch (row.helper)
                {
                case "scale":
                    target.transform.localScale = row.from;
                    args[KeyScale] = row.to;
                    TweenComponent.UpdateScale(target, args);
                    got = target.transform.localScale;
                    break;
                case "position":
                    target.transform.position = row.from;
                    args[KeyPosition] = row.to;
                    TweenComponent.UpdatePosition(target, args);
                    got = target.transform.position;
                    break;
                case "rotation":
                    target.transform.eulerAngles = row.from;
                    args[KeyRotation] = row.to;
                    TweenComponent.UpdateRotation(target, args);
                    got = target.transform.eulerAngles;
                    break;
                case "colour":
                    var light = Add<Light>(target);
                    light.color = new Color(row.from.x, row.from.y, row.from.z, 1f);
                    args[KeyColor] = new Color(row.to.x, row.to.y, row.to.z, 1f);
                    TweenComponent.UpdateColor(target, args);
                    got = new Vector3(light.color.r, light.color.g, light.color.b);
                    Assert.AreEqual(1f, light.color.a, "alpha at its target stays");
                    break;
                default:
                    var source = Add<AudioSource>(target);
                    source.volume = row.from.x;
                    source.pitch = row.from.y;
                    args[KeyVolume] = row.to.x;
                    args[KeyPitch] = row.to.y;
                    TweenComponent.UpdateAudio(target, args);
                    got = new Vector3(source.volume, source.pitch, 0f);
                    break;
                }
                int components = row.helper == "audio" ? 2 : 3;
                for (int c = 0; c < components; ++c)
                {
                    inputs.AddRange(new[] { row.from[c], row.to[c], t, dt });
                    results.Add(got[c]);
                    names.Add(row.helper + " " + row.time + " component " + c);
                }
            }
            // Angles go the nearer way round; the others are plain values.
            float[] plain = Model("damp", inputs), angles = Model("dampangle", inputs);
            for (int i = 0; i < results.Count; ++i)
            {
                bool angle = names[i].StartsWith("rotation") || names[i].StartsWith("audio");
                float expected = angle ? angles[i] : plain[i];
                if (names[i].StartsWith("rotation"))
                    Assert.AreEqual(0f, Mathf.DeltaAngle(expected, results[i]), 1e-3f, names[i]);
                else
                    Assert.AreEqual(expected, results[i], 1e-5f + Math.Abs(expected) * 1e-5f, names[i]);
if (inputs[4 * i] != inputs[4 * i + 1])
                    Assert.AreNotEqual(inputs[4 * i], results[i], names[i] + " moved");
            }
        }

        [Test]
        public void RepeatedCallsApproachTheTargetWithoutPassingIt()
        {
            GameObject target = Host.NewGameObject("Follower");
            float previous = 0f;
            for (int frame = 0; frame < 300; ++frame)
            {
                TweenComponent.UpdatePosition(target, new Vector3(10f, 0f, 0f), 1f);
                Host.RunFrames(1);
                float x = target.transform.position.x;
                Assert.GreaterOrEqual(x, previous, "frame " + frame);
                Assert.LessOrEqual(x, 10f, "frame " + frame);
                previous = x;
            }
            Assert.Greater(previous, 9.9f, "it gets there");
        }

        [Test]
        public void UpdateColorReachesEveryDescendantAndWritesOnlyTheFirstSource()
        {
            GameObject parent = WithLight("Parent", kStart);
            GameObject child = WithLight("Child", kStart);
            GameObject grandchild = WithLight("Grandchild", kStart);
            Add<GUITexture>(grandchild).color = kStart;
            Host.SetParent(child, parent);
            Host.SetParent(grandchild, child);
            TweenComponent.UpdateColor(parent, kEnd, 1f);
            Assert.AreNotEqual(kStart, parent.light.color);
            Assert.AreEqual(parent.light.color, child.light.color);
            Assert.AreEqual(parent.light.color, grandchild.guiTexture.color, "the grandchild's GUI texture");
            Exactly(kStart, grandchild.light.color, "only the first source");

            Color moved = parent.light.color;
            TweenComponent.UpdateColor(parent, Table(KeyColor, kEnd, KeyWithChildren, false));
            Assert.AreNotEqual(moved, parent.light.color);
            Exactly(moved, child.light.color, "children left alone");

            // The fade form writes the a key.
            Color before = child.light.color;
            TweenComponent.UpdateFade(child, 0f, 1f);
            Assert.Less(child.light.color.a, before.a);
            Assert.AreEqual(before.r, child.light.color.r);
            // Without the alpha key the a key holds nothing: reading it fails.
            Assert.Throws<NullReferenceException>(() => TweenComponent.UpdateFade(child, Table(KeyTime, 1f)));
        }

        [Test]
        public void WithoutATargetRotationTurnsToZeroAndScaleAndPositionStay()
        {
            GameObject target = Host.NewGameObject("Idle");
            target.transform.position = new Vector3(1f, 2f, 3f);
            target.transform.localScale = new Vector3(2f, 3f, 4f);
            target.transform.eulerAngles = new Vector3(0f, 40f, 0f);
            TweenComponent.UpdateScale(target, Table(KeyTime, 1f));
            TweenComponent.UpdatePosition(target, Table(KeyTime, 1f));
            Assert.AreEqual(new Vector3(2f, 3f, 4f), target.transform.localScale);
            Assert.AreEqual(new Vector3(1f, 2f, 3f), target.transform.position);
            TweenComponent.UpdateRotation(target, Table(KeyTime, 1f));
            float y = target.transform.eulerAngles.y;
            Assert.Less(y, 40f);
            Assert.Greater(y, 0f);
            // One component key moves that component only.
            TweenComponent.UpdatePosition(target, Table(KeyX, 5f));
            Assert.Greater(target.transform.position.x, 1f);
            Assert.AreEqual(2f, target.transform.position.y);
            Assert.AreEqual(3f, target.transform.position.z);
        }

        [Test]
        public void ARigidBodyGetsTheMove()
        {
            GameObject plain = Host.NewGameObject("Plain");
            TweenComponent.UpdatePosition(plain, new Vector3(10f, 0f, 0f), 1f);
            Vector3 expected = plain.transform.position;
            TweenComponent.UpdateRotation(plain, new Vector3(0f, 90f, 0f), 1f);
            Quaternion turned = plain.transform.rotation;

            GameObject body = Host.NewGameObject("Body");
            var rigidbody = Add<Rigidbody>(body);
            rigidbody.isKinematic = true;
            TweenComponent.UpdatePosition(body, new Vector3(10f, 0f, 0f), 1f);
            TweenComponent.UpdateRotation(body, new Vector3(0f, 90f, 0f), 1f);
            Assert.AreEqual(Vector3.zero, body.transform.position, "the transform is put back");
            Assert.AreEqual(Quaternion.identity, body.transform.rotation);
            Host.RunFrames(3);
            Assert.AreEqual(0f, Vector3.Distance(expected, body.transform.position), 1e-4f, "the body moved it");
            Assert.Greater(Math.Abs(Quaternion.Dot(turned, body.transform.rotation)), 0.99999f, "and turned it");
        }

        [Test]
        public void OrientToPathStoresTheLookTargetAndTurnsBeforeMoving()
        {
            GameObject target = Host.NewGameObject("Walker");
            Hashtable args = Table(KeyPosition, new Vector3(10f, 0f, 0f), KeyOrientToPath, true, KeyTime, 1f);
            TweenComponent.UpdatePosition(target, args);
            Vector3 at = target.transform.position;
            Assert.Greater(at.x, 0f);
            Assert.AreEqual(at, args[KeyLookTarget], "the look target is where it went");
            // Turned from the start towards the new point: about +y, towards +x.
            float y = target.transform.eulerAngles.y;
            Assert.Greater(y, 0f);
            Assert.Less(y, 90f);
        }

        [Test]
        public void UpdateAudioWithoutASourceReportsAndChangesNothing()
        {
            GameObject target = Host.NewGameObject("Quiet");
            TweenComponent.UpdateAudio(target, 0.5f, 2f, 1f);
            Assert.AreEqual(1, CountLogged(AudioMissing));
            Assert.IsNull(target.GetComponent(typeof(AudioSource)));
        }

        // --- Fade overlay ---

        [Test]
        public void TheOverlayIsMadeOnceTransparentBlackAndScreenSized()
        {
            GameObject overlay = TweenComponent.AddFadeOverlay();
            Assert.IsNotNull(overlay);
            Assert.AreSame(overlay, TweenComponent.cameraFade);
            Assert.AreEqual(OverlayName, overlay.name);
            Assert.AreEqual(new Vector3(0.5f, 0.5f, 999999f), overlay.transform.position);
            GUITexture shown = overlay.guiTexture;
            Exactly(new Color(0.5f, 0.5f, 0.5f, 0f), shown.color, "transparent");
            var texture = (Texture2D)shown.texture;
            Assert.AreEqual(Screen.width, texture.width);
            Assert.AreEqual(Screen.height, texture.height);
            Assert.AreEqual(0xff000000u, TextureHost.StoredPixel(texture, 0, 0), "black");
            Assert.AreEqual(1, Object.FindObjectsOfType(typeof(GUITexture)).Length);

            var other = new Texture2D(4, 4);
            Assert.IsNull(TweenComponent.AddFadeOverlay(other, 3), "a second overlay");
            Assert.IsNull(TweenComponent.AddFadeOverlay());
            Assert.AreSame(overlay, TweenComponent.cameraFade);
            Assert.AreSame(texture, shown.texture, "the first left as it was");
            Assert.AreEqual(999999f, overlay.transform.position.z);

            TweenComponent.SwapFadeOverlayTexture(other);
            Assert.AreSame(other, shown.texture);
            TweenComponent.SetFadeOverlayDepth(5);
            Assert.AreEqual(new Vector3(0.5f, 0.5f, 5f), overlay.transform.position);
            overlay.transform.position = new Vector3(0.25f, 0.75f, 5f);
            TweenComponent.SetFadeOverlayDepth(-2);
            Assert.AreEqual(new Vector3(0.25f, 0.75f, -2f), overlay.transform.position, "x and y kept");

            TweenComponent.DestroyFadeOverlay();
            Assert.IsNull(TweenComponent.AddFadeOverlay(), "destroyed only at the end of the frame");
            Host.RunFrames(1);
            Assert.IsFalse(TweenComponent.cameraFade, "gone");
            GameObject next = TweenComponent.AddFadeOverlay(other);
            Assert.IsNotNull(next);
            Assert.AreSame(other, next.guiTexture.texture);
            Assert.AreEqual(999999f, next.transform.position.z, "the default depth");
        }

        [Test]
        public void WithoutAnOverlaySwapDepthAndDestroyDoNothing()
        {
            var texture = new Texture2D(2, 2);
            int before = Object.FindObjectsOfType(typeof(GameObject)).Length;
            TweenComponent.SwapFadeOverlayTexture(texture);
            TweenComponent.SetFadeOverlayDepth(5);
            TweenComponent.DestroyFadeOverlay();
            Host.RunFrames(1);
            Assert.IsFalse(TweenComponent.cameraFade);
            Assert.AreEqual(before, Object.FindObjectsOfType(typeof(GameObject)).Length);
            Assert.AreEqual(0, Host.LogCount(), "nothing logged");
        }

        [Test]
        public void ASolidScreenTextureIsNewScreenSizedAndEveryPixelTheColour()
        {
            // ARGB32 bytes, 0xAARRGGBB: 0.8 -> 204, 0.2 -> 51, 0.4 -> 102, 0.6 -> 153.
            Texture2D first = TweenComponent.SolidScreenTexture(kStart);
            Texture2D second = TweenComponent.SolidScreenTexture(kStart);
            Assert.AreNotSame(first, second);
            Assert.AreNotEqual(first.GetInstanceId(), second.GetInstanceId());
            Assert.AreEqual(Screen.width, first.width);
            Assert.AreEqual(Screen.height, first.height);
            StringAssert.StartsWith("format=5 mips=0", TextureHost.DescribeTexture(first));
            for (int y = 0; y < first.height; y += Math.Max(1, first.height / 17))
                for (int x = 0; x < first.width; x += Math.Max(1, first.width / 13))
                    Assert.AreEqual(0xcc336699u, TextureHost.StoredPixel(first, x, y), "at " + x + ", " + y);
            Assert.AreEqual(0xcc336699u, TextureHost.StoredPixel(first, first.width - 1, first.height - 1), "the last");
        }
    }
}
