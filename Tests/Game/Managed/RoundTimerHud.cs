// The round timer HUD over scenes built here, on a 960 x 640 Mesa frame
// (its own CTest entry, Game.RoundTimerHudTests): the time text, the signals in the preferences, the end panels and
// buttons (rectangles from the drawing record, presses at pixel centres
// worked out by hand), and the interstitials through the scripted advert
// device, the draws predicted by a reference generator. What loads levels
// is in HarbourRound.cs, over the game's own levels.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class RoundTimerHudTests
    {
        const int MouseDown = 0, MouseUp = 1, Repaint = 7;
        const int kWidth = 960, kHeight = 640;
        const string Crash = "Crashed", ExtraTime = "AddTime", TimeUpRecord = "TimeUpRec", Sound = "Sound";
        readonly List<GameObject> made = new List<GameObject>();
        Game.ScriptedAdverts adverts;

        [SetUp]
        public void SetUp()
        {
            Game.FrameProbe.Clear();
            RenderHost.SetWindowSize(kWidth, kHeight);
            GUIHost.UseDemoBuiltinResources();
            GUIHost.StartGUIManager();
            adverts = new Game.ScriptedAdverts();
            AdvertDevice.current = adverts;
            PlayerPrefs.SetInt(Sound, 0);
            PlayerPrefs.SetInt(Crash, 0);
            PlayerPrefs.SetInt(ExtraTime, 0);
            PlayerPrefs.SetInt(TimeUpRecord, 0);
            Host.SeedRandom(150);
            Host.ClearLog();
        }

        [TearDown]
        public void TearDown()
        {
            GUIHost.RecordDrawing(false);
            GUIHost.StopGUIManager();
            AdvertDevice.current = null;
            foreach (GameObject gameObject in made)
                if (gameObject != null)
                    Object.DestroyImmediate(gameObject);
            made.Clear();
            Game.FrameProbe.Clear();
        }

        GameObject New(string name)
        {
            GameObject gameObject = Host.NewGameObject(name);
            made.Add(gameObject);
            return gameObject;
        }

        static Texture2D Solid()
        {
            return new Texture2D(2, 2, TextureFormat.RGBA32, false);
        }

        static Texture2D Solid(Color colour)
        {
            Texture2D texture = Solid();
            texture.SetPixels(new[] { colour, colour, colour, colour });
            texture.Apply();
            return texture;
        }

        // A source with a clip, so that a play shows in isPlaying.
        static AudioSource Source(GameObject holder)
        {
            var source = (AudioSource)holder.AddComponent(typeof(AudioSource));
            source.clip = AudioClip.Create("click", 22050, 1, 22050, false, false);
            return source;
        }

        static readonly string[] kStyleNames = { "Status", "Clear", "Halt", "Failure", "OutOfTime", "Prize" };

        sealed class Round
        {
            public RoundTimerHud hud;
            public AudioSource own;
            public Dictionary<string, Texture2D> styles = new Dictionary<string, Texture2D>();
            public Texture2D retry, menu, advert, timer;
        }

        static GUIStyle StyleOf(Texture2D texture, string name)
        {
            var style = new GUIStyle();
            style.name = name;
            GUIHost.SetStateBackground(style.normal, texture);
            return style;
        }

        // A HUD with a skin of the six named styles and buttons, each of its
        // own texture, so that the drawing record tells them apart.
        Round NewRound(float timeLeft)
        {
            var round = new Round();
            GameObject holder = New("RoundHud");
            round.own = Source(holder);
            round.hud = (RoundTimerHud)Host.AddScript(holder, typeof(RoundTimerHud));
            round.hud.clickSound = round.own;
            round.hud.timeLeft = timeLeft;
            round.hud.postRoundWait = 1000f;
            GUISkin skin = GUIPassProbeSkin.NewSkin();
            var custom = new List<GUIStyle>();
            foreach (string name in kStyleNames)
            {
                round.styles[name] = Solid();
                custom.Add(StyleOf(round.styles[name], name));
            }
            skin.customStyles = custom.ToArray();
            round.hud.skin = skin;
            round.hud.retryStyle = StyleOf(round.retry = Solid(), "retry");
            round.hud.menuStyle = StyleOf(round.menu = Solid(), "menu");
            round.hud.adButtonStyle = StyleOf(round.advert = Solid(), "advert");
            round.hud.timerStyle = StyleOf(round.timer = Solid(), "timer");
            round.hud.timerInsetX = 400;
            round.hud.timerInsetY = 1500;
            return round;
        }

        struct Item
        {
            public int kind;
            public Rect rect;
            public int texture;
            public string text;
        }

        static List<Item> Paint()
        {
            GUIHost.RecordDrawing(false);
            GUIHost.RecordDrawing(true);
            GUIHost.SendGUIEvent(Repaint, -100f, -100f, 0, 0);
            var items = new List<Item>();
            for (int i = 0; i < GUIHost.DrawnCount(); ++i)
            {
                Item item;
                int colour;
                item.text = GUIHost.Drawn(i, out item.kind, out item.rect, out item.texture, out colour);
                items.Add(item);
            }
            GUIHost.RecordDrawing(false);
            return items;
        }

        static List<Item> Of(List<Item> items, Texture texture)
        {
            return items.FindAll(item => item.kind != 1 && item.texture == texture.GetInstanceId());
        }

        // Which of the HUD's pictures a pass drew, in drawing order.
        static string Drawn(Round round, List<Item> items)
        {
            var names = new Dictionary<int, string>();
            foreach (var pair in round.styles)
                names[pair.Value.GetInstanceId()] = pair.Key;
            names[round.retry.GetInstanceId()] = "retry";
            names[round.menu.GetInstanceId()] = "menu";
            names[round.advert.GetInstanceId()] = "advert";
            names[round.timer.GetInstanceId()] = "timer";
            var drawn = new List<string>();
            foreach (Item item in items)
                if (item.kind == 1)
                    drawn.Add("'" + item.text + "'");
                else if (names.ContainsKey(item.texture))
                    drawn.Add(names[item.texture]);
            return string.Join(" ", drawn.ToArray());
        }

        static void Click(float x, float y)
        {
            GUIHost.SendGUIEvent(MouseDown, x, y, 0, 0);
            GUIHost.SendGUIEvent(MouseUp, x, y, 0, 0);
        }

        int Interstitials()
        {
            return adverts.calls.FindAll(c => c == "interstitial null" || c == "advert interstitial").Count;
        }

        // --- The time text ---

        [Test]
        public void TheTimeTextPadsEachPartBelowTen()
        {
            // seconds left, text
            var rows = new[] {
                new object[] { 90.5f, "01:30" }, new object[] { 600f, "10:00" }, new object[] { 9.5f, "00:09" },
                new object[] { 0f, "00:00" }, new object[] { 59.99f, "00:59" }, new object[] { 605f, "10:05" },
                new object[] { 3599f, "59:59" }, new object[] { 6000f, "100:00" },
            };
            Round round = NewRound(60f);
            Host.RunFrames(1);
            round.hud.countdownRunning = false;
            foreach (object[] row in rows)
            {
                round.hud.timeLeft = (float)row[0];
                GameConstants.Call(round.hud, "Update");
                Assert.AreEqual(row[1], round.hud.TimeText(), "time left " + row[0]);
            }
            // The pass draws the same text where the insets put it.
            round.hud.timeLeft = 90.5f;
            GameConstants.Call(round.hud, "Update");
            // The font gets its glyphs on the first pass that asks for them.
            Paint();
            List<Item> texts = Paint().FindAll(item => item.kind == 1);
            Assert.AreEqual(1, texts.Count);
            Assert.AreEqual("01:30", texts[0].text);
        }

        // --- Start-up and the signals ---

        [Test]
        public void StartUpClearsTheSignalsAndCachesOnlyWhenNothingIsCached()
        {
            foreach (bool cached in new[] { false, true })
            {
                adverts.cached = cached;
                adverts.calls.Clear();
                PlayerPrefs.SetInt(Crash, 1);
                PlayerPrefs.SetInt(ExtraTime, 1);
                Round round = NewRound(60f);
                Assert.AreEqual(0, PlayerPrefs.GetInt(Crash), "cleared at start-up");
                Assert.AreEqual(0, PlayerPrefs.GetInt(ExtraTime));
                round.hud.paused = true;
                round.hud.ended = true;
                round.hud.interstitialShown = true;
                Host.RunFrames(3);
                Assert.IsFalse(round.hud.paused, "start resets the flags");
                Assert.IsFalse(round.hud.ended);
                Assert.IsFalse(round.hud.interstitialShown);
                Assert.IsFalse(round.hud.failed, "the crash posted before the level never fails it");
                Assert.Less(round.hud.timeLeft, 60f, "and the extra time never came");
                Assert.AreEqual(cached ? "cached? null" : "cached? null, cache null", string.Join(", ", adverts.calls.ToArray()));
                Object.DestroyImmediate(round.hud.gameObject);
            }
        }

        [Test]
        public void TimeUpShowsOneInterstitialRecordsItAndOffersTheButtons()
        {
            Round round = NewRound(0.03f);
            round.hud.postRoundWait = 0.1f;
            Host.RunFrames(1);
            Assert.IsFalse(round.hud.timeUp);
            Host.RunFrames(3);
            Assert.IsTrue(round.hud.timeUp);
            Assert.AreEqual(0f, round.hud.timeLeft);
            Assert.IsFalse(round.hud.countdownRunning);
            Assert.IsTrue(round.hud.roundOver);
            Assert.IsTrue(round.hud.ended);
            Assert.AreEqual(1, PlayerPrefs.GetInt(TimeUpRecord));
            Assert.AreEqual(1, Interstitials(), string.Join(", ", adverts.calls.ToArray()));
            // The post-round wait runs out many times over and loads nothing.
            int level = Application.loadedLevel;
            Host.RunFrames(30);
            Host.FinishLevelLoads();
            Assert.AreEqual(level, Application.loadedLevel);
            Assert.IsNotNull(round.hud, "no level load took the HUD");
            Assert.AreEqual(1, Interstitials(), "one per round");
            Assert.AreEqual("OutOfTime advert retry menu", Drawn(round, Paint()), "no time text once ended");
        }

        [Test]
        public void ACrashPostedTwiceInAFrameFailsOnce()
        {
            Round round = NewRound(60f);
            Host.RunFrames(1);
            Host.AddScript(New("Probe"), typeof(Game.FrameProbe));
            int frame = 0;
            Game.FrameProbe.onUpdate = () => {
                // Each Fail would show an interstitial if the flag let it.
                round.hud.interstitialShown = false;
                if (frame++ == 0)
                {
                    PlayerPrefs.SetInt(Crash, 1);
                    PlayerPrefs.SetInt(Crash, 1);
                }
            };
            Host.RunFrames(3);
            Assert.AreEqual(1, Interstitials(), "Fail ran once: " + string.Join(", ", adverts.calls.ToArray()));
            Assert.AreEqual(0, PlayerPrefs.GetInt(Crash), "cleared before Fail ran");
            Assert.IsTrue(round.hud.failed);
            Assert.IsTrue(round.hud.roundOver);
            Assert.IsFalse(round.hud.countdownRunning);
            Assert.AreEqual("Failure advert retry menu", Drawn(round, Paint()));
        }

        // Answers as the scripted device and notes the crash signal at each
        // interstitial a Fail shows.
        sealed class CrashWatchingAdverts : IAdvertDevice
        {
            public readonly Game.ScriptedAdverts inner = new Game.ScriptedAdverts();
            public readonly List<int> crashAtShow = new List<int>();

            public void SetApplicationKey(string key) { inner.SetApplicationKey(key); }
            public void Initialize() { inner.Initialize(); }
            public bool HasPreloadedInterstitial() { return inner.HasPreloadedInterstitial(); }
            public void ShowInterstitial() { crashAtShow.Add(PlayerPrefs.GetInt(Crash)); inner.ShowInterstitial(); }
            public void InitializeInterstitials(string id, string signature, bool enabled) { inner.InitializeInterstitials(id, signature, enabled); }
            public bool HasCachedInterstitial(string location) { return inner.HasCachedInterstitial(location); }
            public void CacheInterstitial(string location) { inner.CacheInterstitial(location); }
            public void ShowInterstitialAt(string location) { crashAtShow.Add(PlayerPrefs.GetInt(Crash)); inner.ShowInterstitialAt(location); }
            public bool IsVideoReady() { return inner.IsVideoReady(); }
            public bool CanShowVideo() { return inner.CanShowVideo(); }
            public void PlayVideo(string zoneId) { inner.PlayVideo(zoneId); }
        }

        [Test]
        public void TheCrashSignalIsClearedBeforeFailRuns()
        {
            var watching = new CrashWatchingAdverts();
            AdvertDevice.current = watching;
            Round round = NewRound(60f);
            Host.RunFrames(1);
            PlayerPrefs.SetInt(Crash, 1);
            Host.RunFrames(1);
            Assert.IsTrue(round.hud.failed);
            Assert.AreEqual(new[] { 0 }, watching.crashAtShow.ToArray(), "the key read 0 while Fail showed its advert");
        }

        [Test]
        public void TheOwnSourcePlaysOnAFailOnlyWhenTheSoundKeyHoldsOne()
        {
            foreach (int sound in new[] { 1, 0, 2, -1 })
            {
                PlayerPrefs.SetInt(Sound, sound);
                Round round = NewRound(60f);
                round.hud.clickSound = Source(New("Click"));
                Host.RunFrames(1);
                PlayerPrefs.SetInt(Crash, 1);
                Host.RunFrames(1);
                Assert.IsTrue(round.hud.failed, "sound " + sound);
                Assert.AreEqual(sound == 1, round.own.isPlaying, "the own source, sound " + sound);
                Assert.IsFalse(round.hud.clickSound.isPlaying, "not the click, sound " + sound);
                Object.DestroyImmediate(round.hud.gameObject);
            }
        }

        [Test]
        public void TimeUpThenACrashDrawsTheFailedPanelAndExtraTimeLeavesTheCountdownStopped()
        {
            Round round = NewRound(0.01f);
            Host.RunFrames(3);
            Assert.IsTrue(round.hud.timeUp);
            PlayerPrefs.SetInt(Crash, 1);
            Host.RunFrames(1);
            Assert.IsTrue(round.hud.timeUp);
            Assert.IsTrue(round.hud.failed);
            Assert.AreEqual("Failure advert retry menu", Drawn(round, Paint()));

            PlayerPrefs.SetInt(ExtraTime, 1);
            Host.RunFrames(1);
            Assert.AreEqual(0, PlayerPrefs.GetInt(ExtraTime));
            Assert.AreEqual(30f, round.hud.timeLeft);
            Host.RunFrames(10);
            Assert.AreEqual(30f, round.hud.timeLeft, "the countdown stays stopped");
            Assert.IsFalse(round.hud.countdownRunning);

            // While the countdown runs, extra time adds to what is left.
            Object.DestroyImmediate(round.hud.gameObject);
            Round running = NewRound(50f);
            Host.RunFrames(1);
            float before = running.hud.timeLeft;
            PlayerPrefs.SetInt(ExtraTime, 1);
            Host.RunFrames(1);
            Assert.AreEqual(before + 30f - 1f / 60f, running.hud.timeLeft, 1e-3f);
        }

        [Test]
        public void TheCompleteSignalCompletesEveryFrameButShowsOneInterstitial()
        {
            Round round = NewRound(60f);
            Host.RunFrames(1);
            round.hud.completeSignal = true;
            Host.RunFrames(5);
            round.hud.completeSignal = false;
            Host.RunFrames(3);
            Assert.IsTrue(round.hud.roundWon);
            Assert.IsTrue(round.hud.postRoundWaitRunning);
            Assert.IsFalse(round.hud.countdownRunning);
            Assert.IsFalse(round.hud.roundOver);
            Assert.AreEqual(1, Interstitials(), string.Join(", ", adverts.calls.ToArray()));

            // With the flag cleared after each frame's update, each of the
            // five frames shows one: Complete ran in each.
            Object.DestroyImmediate(round.hud.gameObject);
            Round again = NewRound(60f);
            Host.RunFrames(1);
            adverts.calls.Clear();
            Host.AddScript(New("Probe"), typeof(Game.FrameProbe));
            Game.FrameProbe.onUpdate = () => again.hud.interstitialShown = false;
            again.hud.completeSignal = true;
            Host.RunFrames(5);
            again.hud.completeSignal = false;
            Host.RunFrames(3);
            Assert.AreEqual(5, Interstitials());

            // The won panel, the complete indicator while the signal holds.
            again.hud.completeSignal = true;
            Assert.AreEqual("timer '" + again.hud.TimeText() + "' Clear Prize", Drawn(again, Paint()));
            again.hud.completeSignal = false;
            Assert.AreEqual("timer '" + again.hud.TimeText() + "' Status Prize", Drawn(again, Paint()));
            again.hud.paused = true;
            Assert.AreEqual("timer '" + again.hud.TimeText() + "' Status Halt Prize", Drawn(again, Paint()));
        }

        // --- The interstitial's choice ---

        [Test]
        public void ShowInterstitialFollowsTheDrawAndThePreloadedAdvert()
        {
            Round round = NewRound(60f);
            foreach (bool preloaded in new[] { true, false })
            {
                adverts.preloaded = preloaded;
                const int seed = 7116;
                Host.SeedRandom(seed);
                var reference = new ReferenceRandom(seed);
                int[] seen = new int[2];
                for (int i = 0; i < 16; ++i)
                {
                    int draw = reference.Range(0, 2);
                    ++seen[draw];
                    adverts.calls.Clear();
                    round.hud.ShowInterstitial();
                    string expected = draw == 1 ? "interstitial null"
                                                : preloaded ? "preloaded?, advert interstitial" : "preloaded?, interstitial null";
                    Assert.AreEqual(expected, string.Join(", ", adverts.calls.ToArray()), "draw " + i + " (" + draw + ")");
                }
                Assert.IsTrue(seen[0] > 0 && seen[1] > 0, "both draws came up");
            }
        }

        // --- The canvas on a 960 x 640 screen ---

        // Each rectangle on the 2048 x 1536 canvas, and where it lies on the
        // screen, by hand: x * 960 / 2048 and y * 640 / 1536.
        static readonly object[][] kRectangles = {
            //          canvas (x, y, w, h)                 screen pixels (x, y, w, h)
            new object[] { "time", new Rect(1648, 36, 100, 100), new Rect(772.5f, 15f, 46.875f, 41.666667f) },
            new object[] { "Status", new Rect(1800, 463, 227, 146), new Rect(843.75f, 192.916667f, 106.40625f, 60.833333f) },
            new object[] { "Halt", new Rect(278, 304, 1478, 1002), new Rect(130.3125f, 126.666667f, 692.8125f, 417.5f) },
            new object[] { "Failure", new Rect(681, 271, 675, 201), new Rect(319.21875f, 112.916667f, 316.40625f, 83.75f) },
            new object[] { "Prize", new Rect(716, 325, 538, 142), new Rect(335.625f, 135.416667f, 252.1875f, 59.166667f) },
            new object[] { "advert", new Rect(735, 911, 574, 208), new Rect(344.53125f, 379.583333f, 269.0625f, 86.666667f) },
            new object[] { "retry", new Rect(735, 659, 574, 208), new Rect(344.53125f, 274.583333f, 269.0625f, 86.666667f) },
            new object[] { "menu", new Rect(916, 1200, 203, 203), new Rect(429.375f, 500f, 95.15625f, 84.583333f) },
        };

        static void AreRect(Rect expected, Rect actual, string what)
        {
            const float e = 0.01f;
            Assert.AreEqual(expected.x, actual.x, e, what + " x");
            Assert.AreEqual(expected.y, actual.y, e, what + " y");
            Assert.AreEqual(expected.width, actual.width, e, what + " width");
            Assert.AreEqual(expected.height, actual.height, e, what + " height");
        }

        [Test]
        public void EveryRectangleIsTheCanvasOneScaledToTheScreen()
        {
            Round round = NewRound(90f);
            Host.RunFrames(1);
            round.hud.paused = true;
            round.hud.failed = true;
            round.hud.roundWon = true;
            List<Item> drawn = Paint();
            Assert.AreEqual(new Vector3(960f / 2048f, 640f / 1536f, 1f), round.hud.guiScale);
            Assert.AreEqual(Matrix4x4.identity, GUI.matrix, "the matrix is restored");
            var scale = Matrix4x4.TRS(Vector3.zero, Quaternion.identity, round.hud.guiScale);
            foreach (object[] row in kRectangles)
            {
                string name = (string)row[0];
                Texture2D texture = name == "advert" ? round.advert : name == "retry" ? round.retry
                                    : name == "menu" ? round.menu : name == "time" ? round.timer : round.styles[name];
                List<Item> found = Of(drawn, texture);
                Assert.AreEqual(1, found.Count, name);
                Rect canvas = found[0].rect;
                AreRect((Rect)row[1], canvas, name + " on the canvas");
                Vector3 min = scale.MultiplyPoint(new Vector3(canvas.xMin, canvas.yMin, 0f));
                Vector3 max = scale.MultiplyPoint(new Vector3(canvas.xMax, canvas.yMax, 0f));
                AreRect((Rect)row[2], Rect.MinMaxRect(min.x, min.y, max.x, max.y), name + " on the screen");
            }
        }

        // The failed and the won panels in pixels of the Mesa frame: their
        // colour inside the hand table's rectangle, the cleared black just
        // outside it.
        [Test]
        public void ThePanelsInPixels()
        {
            Round round = NewRound(90f);
            Host.RunFrames(1);
            var custom = new List<GUIStyle>(round.hud.skin.customStyles);
            custom[3] = StyleOf(Solid(new Color(0f, 0f, 1f, 1f)), "Failure");
            custom[5] = StyleOf(Solid(new Color(1f, 0f, 0f, 1f)), "Prize");
            round.hud.skin.customStyles = custom.ToArray();
            round.hud.ended = true;
            // panel flag, colour, points inside, points outside
            var rows = new[] {
                new object[] { "failed", 0x0000ff, new[] { 321, 115, 633, 194, 477, 155 },
                               new[] { 317, 150, 638, 150, 477, 110, 477, 199 } },
                new object[] { "won", 0xff0000, new[] { 337, 137, 586, 193, 461, 165 },
                               new[] { 333, 160, 590, 160, 461, 133, 461, 197 } },
            };
            foreach (object[] row in rows)
            {
                round.hud.failed = (string)row[0] == "failed";
                round.hud.roundWon = (string)row[0] == "won";
                Assert.IsTrue(GUIHost.HasFrame());
                GUIHost.ClearFrame(0f, 0f, 0f);
                GUIHost.SendGUIEvent(Repaint, -100f, -100f, 0, 0);
                int[] inside = (int[])row[2], outside = (int[])row[3];
                for (int i = 0; i < inside.Length; i += 2)
                    Assert.AreEqual((int)row[1], GUIHost.FramePixel(inside[i], inside[i + 1]),
                                    row[0] + " inside at " + inside[i] + ", " + inside[i + 1]);
                for (int i = 0; i < outside.Length; i += 2)
                    Assert.AreEqual(0, GUIHost.FramePixel(outside[i], outside[i + 1]),
                                    row[0] + " outside at " + outside[i] + ", " + outside[i + 1]);
            }
        }

        // Presses at the hand table's pixel centres reach the buttons; a
        // press just outside each one's scaled rectangle does not.
        [Test]
        public void TheButtonsAnswerAtTheirScreenPlaces()
        {
            PlayerPrefs.SetInt(Sound, 1);
            Round round = NewRound(90f);
            round.hud.showButtons = true;
            Host.RunFrames(1);
            Paint();
            // The advert button: the click, then an interstitial.
            adverts.calls.Clear();
            Click(479.06f, 422.92f);
            Assert.IsTrue(round.hud.clickSound.isPlaying);
            Assert.AreEqual(1, Interstitials());
            Assert.IsFalse(round.hud.interstitialShown, "the button's are not the round's");
            round.hud.clickSound = Source(New("Quiet click"));
            // Just outside it: nothing.
            adverts.calls.Clear();
            foreach (Vector2 at in new[] { new Vector2(343.5f, 422.92f), new Vector2(614.6f, 422.92f),
                                           new Vector2(479.06f, 466.9f) })
                Click(at.x, at.y);
            Assert.AreEqual(0, Interstitials());
            Assert.IsFalse(round.hud.clickSound.isPlaying);
            // Without the sound key the advert button shows but plays nothing.
            PlayerPrefs.SetInt(Sound, 0);
            Click(479.06f, 422.92f);
            Assert.AreEqual(1, Interstitials());
            Assert.IsFalse(round.hud.clickSound.isPlaying);
        }
    }

    static class GUIPassProbeSkin
    {
        // A live skin made as a script's `new` makes one (the engine's warning
        // about it cleared from the log).
        internal static GUISkin NewSkin()
        {
            Host.RegisterScript(typeof(GUISkin));
            GUISkin skin = (GUISkin)Activator.CreateInstance(typeof(GUISkin));
            Host.ClearLog();
            return skin;
        }
    }
}
