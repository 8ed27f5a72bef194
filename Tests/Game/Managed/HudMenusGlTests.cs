// The level HUD, the title screen, the level buttons, the link panel, the
// menu coroutine and the plane's HUD overlays over scenes built here, on the
// Null device: what each GUI pass draws (rectangles, textures, colours and
// texts from the drawing record), what the buttons do, and the advert
// packages' calls through a scripted advert device.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace Game
{
    // Answers for the advert packages from a table and records each call.
    public class ScriptedAdverts : IAdvertDevice
    {
        public bool videoReady, videoCanShow, preloaded, cached;
        public readonly List<string> calls = new List<string>();

        static string Text(string value) { return value ?? "null"; }

        public void SetApplicationKey(string key) { calls.Add("key " + Text(key)); }
        public void Initialize() { calls.Add("initialise"); }
        public bool HasPreloadedInterstitial() { calls.Add("preloaded?"); return preloaded; }
        public void ShowInterstitial() { calls.Add("advert interstitial"); }
        public void InitializeInterstitials(string applicationId, string signature, bool enabled)
        {
            calls.Add("interstitials " + Text(applicationId) + " " + Text(signature) + " " + enabled);
        }
        public bool HasCachedInterstitial(string location) { calls.Add("cached? " + Text(location)); return cached; }
        public void CacheInterstitial(string location) { calls.Add("cache " + Text(location)); }
        public void ShowInterstitialAt(string location) { calls.Add("interstitial " + Text(location)); }
        public bool IsVideoReady() { calls.Add("video ready?"); return videoReady; }
        public bool CanShowVideo() { calls.Add("video can show?"); return videoCanShow; }
        public void PlayVideo(string zoneId) { calls.Add("video " + Text(zoneId)); }

        // The calls that show something, in order.
        public string Shown()
        {
            return string.Join(", ", calls.FindAll(c => !c.EndsWith("?") && !c.Contains("? ")).ToArray());
        }
    }
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class HudMenusGlTests
    {
        const int MouseDown = 0, MouseUp = 1, Repaint = 7;
        const int kWidth = 1024, kHeight = 768;
        readonly List<GameObject> made = new List<GameObject>();
        Game.ScriptedAdverts adverts;

        [SetUp]
        public void SetUp()
        {
            Game.FrameProbe.Clear();
            RenderHost.SetWindowSize(kWidth, kHeight);
            Assert.AreEqual(kWidth, Screen.width);
            Assert.AreEqual(kHeight, Screen.height);
            GUIHost.UseDemoBuiltinResources();
            GUIHost.StartGUIManager();
            adverts = new Game.ScriptedAdverts();
            AdvertDevice.current = adverts;
            Time.timeScale = 1f;
            Host.ClearLog();
        }

        [TearDown]
        public void TearDown()
        {
            GUIHost.RecordDrawing(false);
            GUIHost.StopGUIManager();
            AdvertDevice.current = null;
            RenderHost.SetCurrentCamera(null);
            Time.timeScale = 1f;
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

        static T Add<T>(GameObject gameObject) where T : MonoBehaviour
        {
            return (T)Host.AddScript(gameObject, typeof(T));
        }

        static Texture2D Solid(int width, int height)
        {
            return new Texture2D(width, height, TextureFormat.RGBA32, false);
        }

        static Texture2D Solid(int width, int height, Color colour)
        {
            Texture2D texture = Solid(width, height);
            var pixels = new Color[width * height];
            for (int i = 0; i < pixels.Length; ++i)
                pixels[i] = colour;
            texture.SetPixels(pixels);
            texture.Apply();
            return texture;
        }

        const int kClear = 0x000000, kRed = 0xff0000, kBlue = 0x0000ff;

        // A repaint of every GUI script into the frame, cleared black first.
        static void PaintFrame()
        {
            Assert.IsTrue(GUIHost.HasFrame());
            GUIHost.ClearFrame(0f, 0f, 0f);
            GUIHost.SendGUIEvent(Repaint, -100f, -100f, 0, 0);
        }

        struct Item
        {
            public int kind;
            public Rect rect;
            public int texture;
            public int colour;
            public string text;
            public override string ToString()
            {
                return kind + " " + rect + " tex " + texture + " colour " + colour.ToString("x8") + " " + text;
            }
        }

        // One repaint pass of every GUI script, recorded.
        static List<Item> Paint()
        {
            GUIHost.RecordDrawing(false);
            GUIHost.RecordDrawing(true);
            GUIHost.SendGUIEvent(Repaint, -100f, -100f, 0, 0);
            var items = new List<Item>();
            for (int i = 0; i < GUIHost.DrawnCount(); ++i)
            {
                Item item;
                item.text = GUIHost.Drawn(i, out item.kind, out item.rect, out item.texture, out item.colour);
                items.Add(item);
            }
            GUIHost.RecordDrawing(false);
            return items;
        }

        static void Click(float x, float y)
        {
            GUIHost.SendGUIEvent(MouseDown, x, y, 0, 0);
            GUIHost.SendGUIEvent(MouseUp, x, y, 0, 0);
        }

        static List<Item> Of(List<Item> items, Texture texture)
        {
            return items.FindAll(item => item.kind != 1 && item.texture == texture.GetInstanceId());
        }

        static List<Item> Texts(List<Item> items, string text)
        {
            return items.FindAll(item => item.kind == 1 && item.text == text);
        }

        static string Dump(List<Item> items)
        {
            return string.Join("\n", items.ConvertAll(item => item.ToString()).ToArray());
        }

        static void AreRect(Rect expected, Rect actual, string what)
        {
            const float e = 0.01f;
            Assert.AreEqual(expected.x, actual.x, e, what + " x");
            Assert.AreEqual(expected.y, actual.y, e, what + " y");
            Assert.AreEqual(expected.width, actual.width, e, what + " width");
            Assert.AreEqual(expected.height, actual.height, e, what + " height");
        }

        // A rectangle of the 2048 x 1536 virtual screens, as the drawing
        // record holds it (before the GUI matrix).
        static Rect V(float x, float y, float w, float h)
        {
            return new Rect(x, y, w, h);
        }

        // A virtual rectangle of the 2048 x 1536 screens in pixels.
        static Rect Scaled(float x, float y, float w, float h)
        {
            float sx = kWidth / 2048f, sy = kHeight / 1536f;
            return new Rect(x * sx, y * sy, w * sx, h * sy);
        }

        static int SeedDrawing(int wanted)
        {
            for (int seed = 1; seed < 200; ++seed)
            {
                Host.SeedRandom(seed);
                if (Random.Range(0, 2) == wanted)
                    return seed;
            }
            Assert.Fail("no seed draws " + wanted);
            return 0;
        }

        // --- Advert choice ---

        [Test]
        public void TheAdvertChoiceIsTheSameInBothClasses()
        {
            // video ready and can show, preloaded, draw, what is shown
            var rows = new[] {
                new object[] { true, true, false, -1, "video vorna-video-zone" },
                new object[] { true, true, true, -1, "video vorna-video-zone" },
                new object[] { false, false, true, 0, "advert interstitial" },
                new object[] { true, false, true, 0, "advert interstitial" },
                new object[] { false, false, false, 0, "interstitial null" },
                new object[] { false, false, true, 1, "interstitial null" },
                new object[] { false, false, false, 1, "interstitial null" },
            };
            GameObject holder = New("Adverts");
            Add<AdvertisingSettings>(holder);
            var title = Add<TitleMenuGUI>(holder);
            var hud = Add<ScaledMenuGUI>(holder);
            foreach (Action show in new Action[] { title.ShowAd, hud.ShowAd })
                foreach (object[] row in rows)
                {
                    adverts.videoReady = (bool)row[0];
                    adverts.videoCanShow = (bool)row[1];
                    adverts.preloaded = (bool)row[2];
                    if ((int)row[3] >= 0)
                        Host.SeedRandom(SeedDrawing((int)row[3]));
                    adverts.calls.Clear();
                    show();
                    Assert.AreEqual(row[4], adverts.Shown(), show.Method.DeclaringType + " " + string.Join(" ", adverts.calls.ToArray()));
                }
            // A level's own zone reaches the video package.
            var settings = holder.GetComponent<AdvertisingSettings>();
            settings.videoZoneId = "zone B";
            adverts.videoReady = adverts.videoCanShow = true;
            adverts.calls.Clear();
            hud.ShowAd();
            Assert.AreEqual("video zone B", adverts.Shown());
        }

        [Test]
        public void WithoutADeviceThePackagesAnswerAsOffline()
        {
            AdvertDevice.current = null;
            Assert.IsFalse(VideoAdvertPackage.IsReady());
            Assert.IsFalse(VideoAdvertPackage.CanShow());
            Assert.IsFalse(AdvertPackage.HasPreloadedInterstitial());
            Assert.IsFalse(InterstitialPackage.HasCachedInterstitial(null));
            var hud = Add<ScaledMenuGUI>(New("HUD"));
            hud.ShowAd();
            Assert.AreEqual(0, Host.LogCount());
        }

        // --- Title ---

        [Test]
        public void InitAdvertsGivesTheKeyThenInitialisesAndCaches()
        {
            foreach (bool cached in new[] { false, true })
            {
                adverts.calls.Clear();
                adverts.cached = cached;
                GameObject holder = New("Title");
                var settings = Add<AdvertisingSettings>(holder);
                Add<TitleMenuGUI>(holder);
                string expected = "key vorna-advert-key, initialise, interstitials vorna-interstitial-app "
                                  + "vorna-interstitial-signature True, cached? null, "
                                  + (cached ? "" : "cache null, ") + "video ready?";
                Assert.AreEqual(expected, string.Join(", ", adverts.calls.GetRange(0, cached ? 5 : 6).ToArray()));
                Assert.IsNotNull(settings);
            }
            foreach (Item item in new List<Item>())
                Assert.Fail(item.ToString());
            for (int i = 0; i < Host.LogCount(); ++i)
                StringAssert.DoesNotContain("vorna-advert-key", Host.LogText(i), "the key is never logged");
        }

        [Test]
        public void TitlePreferencesAndSoundAtStart()
        {
            GameCenterHost.Install();
            try
            {
                // P2 = 1: the title object deactivates and P2 goes back to 0.
                PlayerPrefs.SetInt("MenuReturn", 3);
                PlayerPrefs.SetInt("SkipTitle", 1);
                PlayerPrefs.SetInt("Sound", 0);
                GameObject holder = New("Title");
                holder.AddComponent(typeof(AudioSource));
                var title = Add<TitleMenuGUI>(holder);
                title.soundOn = true;
                Host.RunFrames(1);
                Assert.AreEqual(0, PlayerPrefs.GetInt("MenuReturn"), "P1");
                Assert.AreEqual(0, PlayerPrefs.GetInt("SkipTitle"), "P2");
                Assert.IsFalse(holder.activeSelf);
                Assert.IsFalse(title.soundOn);
                Assert.AreEqual(0f, AudioListener.volume);
                Assert.AreEqual(60, Application.targetFrameRate);

                PlayerPrefs.SetInt("Sound", 1);
                GameObject second = New("Title 2");
                second.AddComponent(typeof(AudioSource));
                var again = Add<TitleMenuGUI>(second);
                Host.RunFrames(1);
                Assert.IsTrue(second.activeSelf, "P2 was 0");
                Assert.IsTrue(again.soundOn);
                Assert.AreEqual(1f, AudioListener.volume);

                // The sign-in through the active platform logs its outcome.
                GameCenterHost.Drain();
                Host.RunFrames(2);
                var logs = new List<string>();
                for (int i = 0; i < Host.LogCount(); ++i)
                    logs.Add(Host.LogText(i));
                CollectionAssert.Contains(logs, "Signed in", string.Join("|", logs.ToArray()));
            }
            finally
            {
                GameCenterHost.Uninstall();
            }
        }

        [Test]
        public void TheFirstStartCreatesThePreferencesInAFreshHome()
        {
            using (ChildRun run = new ChildRun())
            {
                ChildRun.Result result = run.Run("TitleFirstStart");
                foreach (string line in new[] { "1 passed, 0 failed", "P2 absent True, now 0 True",
                                                "sound absent True, now 1 True, volume 1, on True, playing False" })
                    StringAssert.Contains(line, result.output, result.ToString());
            }
        }

        [Test]
        public void TheTitleScreenDrawsItsButtonsAndTheSoundSwitchStoresItsState()
        {
            PlayerPrefs.SetInt("SkipTitle", 0);
            PlayerPrefs.SetInt("Sound", 1);
            GameObject holder = New("Title");
            var music = (AudioSource)holder.AddComponent(typeof(AudioSource));
            var title = Add<TitleMenuGUI>(holder);
            Texture2D logo = Solid(8, 4), on = Solid(2, 2), off = Solid(2, 2), play = Solid(2, 2), ad = Solid(2, 2);
            title.logo = logo;
            title.playButtonStyle = new GUIStyle();
            GUIHost.SetStateBackground(title.playButtonStyle.normal, play);
            title.adButtonStyle = new GUIStyle();
            GUIHost.SetStateBackground(title.adButtonStyle.normal, ad);
            title.soundOnStyle = new GUIStyle();
            GUIHost.SetStateBackground(title.soundOnStyle.normal, on);
            title.soundOffStyle = new GUIStyle();
            GUIHost.SetStateBackground(title.soundOffStyle.normal, off);
            Host.RunFrames(1);
            Assert.IsTrue(title.soundOn);

            List<Item> drawn = Paint();
            AreRect(V(416, 269, 1190, 348), Of(drawn, logo)[0].rect, "logo");
            AreRect(V(1110, 736, 822, 324), Of(drawn, play)[0].rect, "play");
            AreRect(V(1110, 1061, 822, 324), Of(drawn, ad)[0].rect, "advert");
            AreRect(V(60, 1296, 192, 192), Of(drawn, on)[0].rect, "sound on");
            Assert.AreEqual(0, Of(drawn, off).Count);
            Assert.AreEqual(Matrix4x4.identity, GUI.matrix, "the matrix is restored");

            // The switch: off stores 0 and mutes; on stores 1 and restores.
            Vector2 sound = Scaled(60, 1296, 192, 192).Centre();
            Click(sound.x, sound.y);
            Assert.IsFalse(title.soundOn);
            Assert.AreEqual(0, PlayerPrefs.GetInt("Sound"));
            Assert.AreEqual(0f, AudioListener.volume);
            Assert.AreEqual(1, Of(Paint(), off).Count, "the off state shows");
            Click(sound.x, sound.y);
            Assert.IsTrue(title.soundOn);
            Assert.AreEqual(1, PlayerPrefs.GetInt("Sound"));
            Assert.AreEqual(1f, AudioListener.volume);

            // The advert button shows an advert.
            adverts.calls.Clear();
            Vector2 advert = Scaled(1110, 1061, 822, 324).Centre();
            Click(advert.x, advert.y);
            StringAssert.Contains("interstitial", adverts.Shown());
            Assert.IsNotNull(music);
        }

        // --- Level buttons, the panel, the coroutine ---

        [Test]
        public void TheLevelMenuPlacesThreeButtonsAndTheFooter()
        {
            GameObject holder = New("Menu");
            var menu = Add<MenuButtonsGUI>(holder);
            Texture2D logo = Solid(300, 100);
            menu.logo = logo;
            List<Item> drawn = Paint();
            AreRect(new Rect(362, 234, 300, 100), Of(drawn, logo)[0].rect, "logo");
            string[] levels = { "Flight", "Vehicle", "Harbour" };
            float[] ys = { 434, 484, 534 };
            for (int i = 0; i < 3; ++i)
            {
                List<Item> captions = Texts(drawn, levels[i]);
                Assert.AreEqual(1, captions.Count, levels[i] + "\n" + Dump(drawn));
                Item background = drawn.FindLast(item => item.kind != 1 && item.rect.Contains(captions[0].rect.Centre()));
                AreRect(new Rect(362, ys[i], 300, 40), background.rect, levels[i]);
            }
            List<Item> footer = Texts(drawn, "Pick a level");
            Assert.AreEqual(1, footer.Count, Dump(drawn));
            // The footer is centred in (0, H - 90, W, 50).
            Assert.AreEqual(kWidth / 2f, footer[0].rect.Centre().x, 1f);
            Assert.AreEqual(kHeight - 65f, footer[0].rect.Centre().y, 1f);
        }

        [Test]
        public void ThePanelsButtonOpensItsLinkOncePerClick()
        {
            WebHost.RecordOpenedURLs(true);
            try
            {
                Add<GameScriptsTail>(New("Panel"));
                List<Item> drawn = Paint();
                Assert.AreEqual(1, Texts(drawn, "Vorna Harbour: fly the coast, guard the harbour.").Count, Dump(drawn));
                Assert.AreEqual(1, Texts(drawn, "More at").Count);
                List<Item> link = Texts(drawn, "https://vorna.example.org/harbour");
                Assert.AreEqual(1, link.Count);
                Assert.AreEqual("", WebHost.OpenedURLs());
                Vector2 at = link[0].rect.Centre();
                Click(at.x, at.y);
                Assert.AreEqual("https://vorna.example.org/harbour\n", WebHost.OpenedURLs());
                Paint();
                Click(at.x, at.y);
                Assert.AreEqual("https://vorna.example.org/harbour\nhttps://vorna.example.org/harbour\n",
                                WebHost.OpenedURLs());
            }
            finally
            {
                WebHost.RecordOpenedURLs(false);
            }
        }

        [Test]
        public void TheMenuCoroutineRevealsPageOneAfterTwoSeconds()
        {
            // No menu loaded: the coroutine ends without effect.
            Add<CoroutineRunner>(New("Runner"));
            Host.RunFrames(130);
            Assert.AreEqual(0, Host.LogCount());

            var hud = Add<ScaledMenuGUI>(New("HUD"));
            Add<CoroutineRunner>(New("Runner 2"));
            Host.RunFrames(1);
            Host.RunFrames(115);
            Assert.AreEqual(0, hud.page, "not before two seconds");
            Host.RunFrames(10);
            Assert.AreEqual(1, hud.page);
        }

        // --- Level HUD ---

        sealed class Flight
        {
            public GameObject plane, level;
            public FlightInputController controller;
            public HealthPoints health;
            public WeaponSelector selector;
            public ScoreKeeper keeper;
            public ScaledMenuGUI hud;
            public Texture2D fill, frame, icon0, icon1, background, banner, pause, resume;
        }

        Flight NewFlight()
        {
            var f = new Flight();
            f.plane = New("Plane");
            f.health = Add<HealthPoints>(f.plane);
            var gun = Add<ProjectileWeapon>(f.plane);
            var rocket = Add<ProjectileWeapon>(f.plane);
            f.selector = Add<WeaponSelector>(f.plane);
            f.selector.weapons = new[] { gun, rocket };
            f.controller = Add<FlightInputController>(f.plane);
            f.controller.weaponButtonStyle = new GUIStyle();
            f.level = New("Level");
            f.keeper = Add<ScoreKeeper>(f.level);
            f.hud = Add<ScaledMenuGUI>(f.level);
            f.hud.healthFill = f.fill = Solid(2, 2);
            f.hud.healthFrame = f.frame = Solid(2, 2);
            gun.icon = f.icon0 = Solid(2, 2);
            rocket.icon = f.icon1 = Solid(2, 2);
            f.hud.gameOverBackground = f.background = Solid(2, 2);
            f.hud.gameOverTitle = f.banner = Solid(2, 2);
            f.hud.pauseButtonStyle = new GUIStyle();
            GUIHost.SetStateBackground(f.hud.pauseButtonStyle.normal, f.pause = Solid(2, 2));
            f.hud.resumeButtonStyle = new GUIStyle();
            GUIHost.SetStateBackground(f.hud.resumeButtonStyle.normal, f.resume = Solid(2, 2));
            f.hud.weaponIconX = 1820;
            f.hud.weaponIconY = 1150;
            f.hud.captionStyle = new GUIStyle();
            f.hud.numberStyle = new GUIStyle();
            return f;
        }

        [Test]
        public void PageZeroDrawsHealthWeaponAndNumbers()
        {
            Flight f = NewFlight();
            f.health.hitPoints = 50f;
            f.keeper.score = 250;
            f.keeper.kills = 1;
            f.selector.weapons[0].ammo = 0;
            f.selector.weapons[0].reloadRemaining = 0.25f;
            f.controller.controlsEnabled = false;
            List<Item> drawn = Paint();
            Assert.IsTrue(f.controller.controlsEnabled, "page 0 enables the controls");
            AreRect(V(657, 0, 364.5f, 95), Of(drawn, f.fill)[0].rect, "fill");
            AreRect(V(657, 3, 736, 88), Of(drawn, f.frame)[0].rect, "frame");
            AreRect(V(1820, 1150, 131, 131), Of(drawn, f.icon0)[0].rect, "icon 0");
            Assert.AreEqual(1, Texts(drawn, "Reloading 75%").Count, Dump(drawn));
            Assert.AreEqual(1, Texts(drawn, "0").Count, "the magazine");
            Assert.AreEqual(1, Texts(drawn, "250").Count);
            Assert.AreEqual(1, Texts(drawn, "1").Count);
            Assert.AreEqual(1, Texts(drawn, "Kills").Count);
            Assert.AreEqual(1, Texts(drawn, "Score").Count);

            // Weapon 1 with infinite ammunition: the wide icon, no count.
            f.selector.current = 1;
            f.selector.weapons[1].infiniteAmmo = true;
            f.selector.weapons[1].ammo = 7;
            drawn = Paint();
            AreRect(V(1740, 1150, 171, 111), Of(drawn, f.icon1)[0].rect, "icon 1");
            Assert.AreEqual(0, Texts(drawn, "7").Count);
            Assert.AreEqual(0, drawn.FindAll(item => item.kind == 1 && item.text.StartsWith("Reloading")).Count);

            // No controller: page 0 draws nothing.
            Object.DestroyImmediate(f.plane);
            Assert.AreEqual(0, Paint().Count);
        }

        // The bar's fill in pixels: 729 x 50 / 100 = 364.5 virtual units,
        // 182.25 pixels of the 1024-wide frame, from x = 328.5; 95 virtual
        // units high, 47.5 pixels.
        [Test]
        public void TheHealthBarsFillInPixels()
        {
            Flight f = NewFlight();
            f.hud.healthFill = Solid(2, 2, new Color(1f, 0f, 0f, 1f));
            f.hud.healthFrame = null;
            f.health.hitPoints = 50f;
            PaintFrame();
            foreach (int x in new[] { 330, 420, 509 })
                foreach (int y in new[] { 1, 24, 46 })
                    Assert.AreEqual(kRed, GUIHost.FramePixel(x, y), "inside at " + x + ", " + y);
            foreach (int[] at in new[] { new[] { 326, 20 }, new[] { 512, 20 }, new[] { 420, 49 } })
                Assert.AreEqual(kClear, GUIHost.FramePixel(at[0], at[1]), "outside at " + at[0] + ", " + at[1]);
            f.health.hitPoints = 100f;
            PaintFrame();
            Assert.AreEqual(kRed, GUIHost.FramePixel(690, 20), "a full bar reaches 328.5 + 364.5");
            Assert.AreEqual(kClear, GUIHost.FramePixel(695, 20));
        }

        // The radar's face at anchor 4: a 400-pixel square at (624, 368).
        [Test]
        public void TheRadarsFaceInPixels()
        {
            GameObject holder = New("Radar");
            var radar = Add<RadarGUI>(holder);
            radar.background = Solid(2, 2, new Color(0f, 0f, 1f, 1f));
            radar.alpha = 1f;
            radar.anchor = 4;
            GameConstants.Call(radar, "Update");
            PaintFrame();
            foreach (int[] at in new[] { new[] { 625, 369 }, new[] { 1022, 766 }, new[] { 800, 500 } })
                Assert.AreEqual(kBlue, GUIHost.FramePixel(at[0], at[1]), "inside at " + at[0] + ", " + at[1]);
            foreach (int[] at in new[] { new[] { 622, 500 }, new[] { 800, 366 } })
                Assert.AreEqual(kClear, GUIHost.FramePixel(at[0], at[1]), "outside at " + at[0] + ", " + at[1]);
        }

        // The missile rail's markers over a camera at the origin looking
        // along z: the locked target straight ahead at the frame's centre in
        // the locked texture (blue, 16 x 16), with the unlocked marker (red,
        // 8 x 8) over it, and its label to the right.
        [Test]
        public void TheWeaponsLockMarkersInPixels()
        {
            GameObject eye = New("Eye");
            var camera = (Camera)eye.AddComponent(typeof(Camera));
            RenderHost.SetCurrentCamera(camera);
            var rail = Add<ProjectileWeapon>(New("Rail"));
            rail.autoLock = true;
            rail.showMarkers = true;
            rail.targetTags = new[] { "Finish" };
            rail.markerTexture = Solid(8, 8, new Color(1f, 0f, 0f, 1f));
            rail.lockedMarkerTexture = Solid(16, 16, new Color(0f, 0f, 1f, 1f));
            GameObject target = New("Boat");
            target.tag = "Finish";
            target.transform.position = new Vector3(0f, 0f, 100f);
            rail.lockedTarget = target;
            Vector3 sp = camera.WorldToScreenPoint(target.transform.position);
            Assert.AreEqual(512f, sp.x, 0.01f);
            Assert.AreEqual(384f, sp.y, 0.01f);
            PaintFrame();
            Assert.AreEqual(kRed, GUIHost.FramePixel(512, 384), "the unlocked marker over the locked one");
            Assert.AreEqual(kBlue, GUIHost.FramePixel(506, 378), "the locked marker's corner");
            Assert.AreEqual(kBlue, GUIHost.FramePixel(518, 390));
            Assert.AreEqual(kClear, GUIHost.FramePixel(502, 384), "outside the locked marker");
            Assert.AreEqual(1, Texts(Paint(), "Boat at 100 m").Count);

            // Behind the camera: nothing.
            eye.transform.position = new Vector3(0f, 0f, 200f);
            PaintFrame();
            Assert.AreEqual(kClear, GUIHost.FramePixel(512, 384));
        }

        [Test]
        public void PauseAndResume()
        {
            Flight f = NewFlight();
            Assert.AreEqual(1, Of(Paint(), f.pause).Count);
            Screen.lockCursor = true;
            Vector2 at = Scaled(33, 39, 226, 161).Centre();
            Click(at.x, at.y);
            Assert.IsTrue(f.hud.paused);
            Assert.IsFalse(f.controller.controlsEnabled);
            Assert.IsFalse(Screen.lockCursor);
            Assert.AreEqual(0f, Time.timeScale);
            List<Item> drawn = Paint();
            Assert.AreEqual(1, Of(drawn, f.resume).Count);
            Assert.AreEqual(0, Of(drawn, f.pause).Count);
            Click(at.x, at.y);
            Assert.IsFalse(f.hud.paused);
            Assert.AreEqual(1f, Time.timeScale);
            Assert.AreEqual(0, f.hud.page);
            Paint();
            Assert.IsTrue(f.controller.controlsEnabled, "controls back at the next pass");
        }

        [Test]
        public void TheGameOverPageAfterThePlanesDeath()
        {
            GameCenterHost.Install();
            try
            {
                Flight f = NewFlight();
                GameObject radar = New("HUD");
                var hidden = Add<RadarGUI>(radar);
                f.hud.hiddenOnGameOver = hidden;
                bool signedIn = false;
                Social.InvokeActivePlatform().Authenticate(ok => signedIn = ok);
                GameCenterHost.Drain();
                Host.RunFrames(2);
                Assert.IsTrue(signedIn);
                // After the scripts' start, which begins the score at 0.
                f.keeper.score = -5;
                f.hud.page = 1;
                // The plane is gone by the time page 1 is drawn.
                Object.DestroyImmediate(f.plane);
                GUIHost.SendGUIEvent(8, 0, 0, 0, 0);
                List<Item> drawn = Paint();
                Assert.IsFalse(hidden.enabled);
                Assert.IsFalse(f.hud.scorePending);
                AreRect(V(0, 0, 2048, 1536), Of(drawn, f.background)[0].rect, "background");
                AreRect(V(485, 113, 1072, 261), Of(drawn, f.banner)[0].rect, "banner");
                string shown = adverts.Shown();
                Assert.AreNotEqual("", shown, "an advert on the first pass");
                adverts.calls.Clear();
                Paint();
                Assert.AreEqual("", adverts.Shown(), "only on the first pass");
                GameCenterHost.Drain();
                Host.RunFrames(2);
                StringAssert.Contains("score harbour.air.score -5", GameCenterHost.Calls());
                var logs = new List<string>();
                for (int i = 0; i < Host.LogCount(); ++i)
                    logs.Add(Host.LogText(i));
                Assert.IsTrue(logs.Contains("Score reported") || logs.Contains("Score not reported"),
                              string.Join("|", logs.ToArray()));

                // The leaderboard button opens the service's view.
                Vector2 board = Scaled(40, 1248, 262, 231).Centre();
                Click(board.x, board.y);
                GameCenterHost.Drain();
                StringAssert.Contains("screen", GameCenterHost.Calls());
            }
            finally
            {
                GameCenterHost.Uninstall();
            }
        }

        // --- Radar ---

        [Test]
        public void TheRadarAnchorsAndMapsTheWorld()
        {
            GameObject holder = New("Radar");
            var radar = Add<RadarGUI>(holder);
            Vector2 offset = new Vector2(3, 5);
            Vector2[] expected = { offset, new Vector2(0, 0), new Vector2(624, 0), new Vector2(0, 368),
                                   new Vector2(624, 368), new Vector2(312, 400), new Vector2(312, 368) };
            for (int anchor = 0; anchor < 7; ++anchor)
            {
                radar.anchor = anchor;
                radar.offset = anchor == 0 ? offset : Vector2.zero;
                GameConstants.Call(radar, "Update");
                Assert.AreEqual(expected[anchor], radar.position, "anchor " + anchor);
            }
            radar.anchor = 7;
            radar.position = new Vector2(9, 9);
            GameConstants.Call(radar, "Update");
            Assert.AreEqual(new Vector2(9, 9), radar.position, "anchor 7 leaves it");
            Assert.AreEqual(holder, radar.centre);

            radar.anchor = 4;
            radar.zoom = 0f;
            GameConstants.Call(radar, "Update");
            Assert.AreEqual(1f, radar.zoom);
            Assert.AreEqual(new Vector2(874, 468), radar.ToRadar(new Vector3(50, 0, 100)));
        }

        [Test]
        public void BlipsInsideTheCircleAtTheirZoomedSizeAndStateRestored()
        {
            GameObject holder = New("Radar");
            var radar = Add<RadarGUI>(holder);
            Texture2D blip = Solid(20, 10);
            radar.blipTags = new[] { "Finish" };
            radar.blipTextures = new Texture[] { blip };
            radar.anchor = 1;
            radar.range = 1000f;
            radar.rotateWithPlayer = true;
            Host.SetWorldPose(holder, ref Vector3Zero, ref Spin);
            // At zoom 1 the radar spans 400 world units: an object 185 east
            // keeps its edge inside (185 + 10 < 200), one 195 east does not.
            GameObject inside = New("Inside"), outside = New("Outside");
            inside.tag = "Finish";
            outside.tag = "Finish";
            inside.transform.position = new Vector3(185, 0, 0);
            outside.transform.position = new Vector3(0, 0, -195);
            foreach (float zoom in new[] { 1f, 0.5f, 2f })
            {
                radar.zoom = zoom;
                GameConstants.Call(radar, "Update");
                List<Item> drawn = Paint();
                List<Item> blips = Of(drawn, blip);
                float k = zoom < 1f ? 1f : zoom;
                // At zoom 0.5 the radar covers 200 units: 185 lies outside it.
                // At zoom 2 it covers 800: the blip 195 south shows too.
                int expectedCount = zoom == 0.5f ? 0 : zoom == 1f ? 1 : 2;
                Assert.AreEqual(expectedCount, blips.Count, "zoom " + zoom + "\n" + Dump(drawn));
                foreach (Item drawnBlip in blips)
                {
                    Assert.AreEqual(20f / k, drawnBlip.rect.width, 1e-3f);
                    Assert.AreEqual(10f / k, drawnBlip.rect.height, 1e-3f);
                }
            }
            // At zoom 0.5 a nearer blip is drawn at its full size.
            inside.transform.position = new Vector3(40, 0, 0);
            radar.zoom = 0.5f;
            List<Item> near = Of(Paint(), blip);
            Assert.AreEqual(1, near.Count);
            Assert.AreEqual(20f, near[0].rect.width, 1e-3f);
        }

        static Vector3 Vector3Zero = Vector3.zero;
        static Quaternion Spin = Quaternion.identity;

        // --- Markers, scope and warning ---

        [Test]
        public void MarkersAheadOfThePlaneAndTheCamera()
        {
            GameObject plane = New("Plane");
            var hud = Add<ScreenMarkerGUI>(plane);
            Texture2D marker = Solid(16, 8), cross = Solid(32, 32);
            hud.markerTags = new[] { "Respawn" };
            hud.markerTextures = new Texture[] { marker };
            hud.crosshair = cross;
            hud.crosshairOffset = new Vector2(4, -6);
            GameObject eye = New("Eye");
            var camera = (Camera)eye.AddComponent(typeof(Camera));
            RenderHost.SetCurrentCamera(camera);
            GameObject at45 = New("45"), at46 = New("46");
            at45.tag = at46.tag = "Respawn";
            float r = 100f;
            at45.transform.position = new Vector3(r * (float)Math.Sin(44.9f * ((float)Math.PI / 180f)), 0, r * (float)Math.Cos(44.9f * ((float)Math.PI / 180f)));
            at46.transform.position = new Vector3(-r * (float)Math.Sin(46f * ((float)Math.PI / 180f)), 0, r * (float)Math.Cos(46f * ((float)Math.PI / 180f)));
            List<Item> drawn = Paint();
            List<Item> marks = Of(drawn, marker);
            Assert.AreEqual(1, marks.Count, Dump(drawn));
            Vector3 sp = camera.WorldToScreenPoint(at45.transform.position);
            AreRect(new Rect(sp.x - 8, kHeight - sp.y - 4, 16, 8), marks[0].rect, "marker");
            AreRect(new Rect(512 - 16 + 4, 384 - 16 - 6, 32, 32), Of(drawn, cross)[0].rect, "crosshair");
            Assert.AreEqual(178.5f, (Of(drawn, cross)[0].colour >> 24) & 0xff, 1f, "alpha 0.7");

            // Ahead of the plane but behind the camera: no marker.
            eye.transform.position = new Vector3(0, 0, 300);
            Assert.AreEqual(0, Of(Paint(), marker).Count);
            eye.transform.position = Vector3.zero;
            // Beyond the range: none.
            hud.markerRange = 50f;
            Assert.AreEqual(0, Of(Paint(), marker).Count);
            hud.markerRange = 800f;

            // The scope camera decides the view mode.
            GameObject scope = New("Scope");
            var zoomed = (Camera)scope.AddComponent(typeof(Camera));
            hud.zoomCamera = scope;
            GameConstants.Call(hud, "Update");
            Assert.AreEqual(1, hud.viewMode);
            zoomed.enabled = false;
            GameConstants.Call(hud, "Update");
            Assert.AreEqual(0, hud.viewMode);
            hud.viewMode = 2;
            Assert.AreEqual(0, Paint().Count, "mode 2 draws nothing");
        }

        [Test]
        public void TheScopeCameraIsTheFirstCameraBelowTheHud()
        {
            GameObject plane = New("Plane");
            GameObject scope = New("Scope");
            Host.SetParent(scope, plane);
            scope.AddComponent(typeof(Camera));
            var hud = Add<ScreenMarkerGUI>(plane);
            Host.RunFrames(1);
            Assert.AreEqual(scope, hud.zoomCamera);
            Assert.AreEqual(1, hud.viewMode);
        }

        // Each script's pass starts with the identity matrix and white; a
        // script that draws the radar or the markers from its own pass goes
        // on with the matrix and colour it had.
        [Test]
        public void TheRadarAndTheMarkersLeaveTheMatrixAndTheColourAsTheyWere()
        {
            GameObject holder = New("Radar");
            var radar = Add<RadarGUI>(holder);
            radar.centreIcon = Solid(4, 4);
            radar.background = Solid(4, 4);
            Quaternion turned = Quaternion.Euler(0f, 30f, 0f);
            Vector3 origin = Vector3.zero;
            Host.SetWorldPose(holder, ref origin, ref turned);
            var markers = Add<ScreenMarkerGUI>(New("Plane"));
            markers.crosshair = Solid(4, 4);
            GameConstants.Call(radar, "Update");
            Matrix4x4 before = Matrix4x4.TRS(new Vector3(1, 2, 0), Quaternion.identity, new Vector3(0.5f, 0.5f, 1f));
            Color colourBefore = new Color(0.1f, 0.2f, 0.3f, 0.4f);
            var after = new List<object>();
            Game.FrameProbe.onGUI = () => {
                foreach (object script in new object[] { radar, markers })
                {
                    GUI.matrix = before;
                    GUI.color = colourBefore;
                    GameConstants.Call(script, "OnGUI");
                    after.Add(GUI.matrix);
                    after.Add(GUI.color);
                }
            };
            Add<Game.FrameProbe>(New("Probe"));
            Paint();
            Assert.AreEqual(8, after.Count, "a layout and a repaint pass");
            for (int i = 0; i < after.Count; i += 2)
            {
                Assert.AreEqual(before, after[i], "matrix " + i);
                Assert.AreEqual(colourBefore, after[i + 1], "colour " + i);
            }
        }

        [Test]
        public void TheScopeViewDrawsGreenWithTheTapeAndTheSpeed()
        {
            GameObject plane = New("Plane");
            var body = (Rigidbody)plane.AddComponent(typeof(Rigidbody));
            body.velocity = new Vector3(3, 4, 0);
            var hud = Add<ScreenMarkerGUIVariant>(plane);
            hud.planeComponent = plane.transform;
            hud.ladder = Solid(64, 32);
            hud.altitudeTape = Solid(10, 40);
            hud.viewMode = 1;
            plane.transform.position = new Vector3(0, 250, 0);
            List<Item> drawn = Paint();
            List<Item> ladder = Of(drawn, hud.ladder);
            Assert.AreEqual(1, ladder.Count, Dump(drawn));
            Assert.AreEqual(0x0000ff00, ladder[0].colour & 0x00ffffff, "green");
            List<Item> speed = Texts(drawn, "5");
            Assert.AreEqual(1, speed.Count, Dump(drawn));
            Assert.IsTrue(new Rect(512 - 170, 384 - 150, 400, 30).Contains(speed[0].rect.Centre()));
            Assert.AreEqual(1, Of(drawn, hud.altitudeTape).Count, Dump(drawn));
            hud.viewMode = 0;
            Assert.AreEqual(0, Paint().Count, "the scope view only in mode 1");
        }

        [Test]
        public void TheWarningNearTheEdges()
        {
            GameObject plane = New("Plane");
            var warning = Add<ProximityWarningLabel>(plane);
            warning.labelRight = 100;
            warning.labelDown = 300;
            var points = new Transform[5];
            for (int i = 0; i < 5; ++i)
            {
                points[i] = New("Point " + i).transform;
                points[i].position = new Vector3(10000 * (i + 1), 0, 0);
            }
            warning.points = points;
            Assert.AreEqual(0, Texts(Paint(), "Leaving the area!").Count);
            // Point 0 within 2600, point 2 just outside 500.
            points[0].position = new Vector3(2599, 0, 0);
            points[2].position = new Vector3(0, 0, 500.5f);
            List<Item> one = Texts(Paint(), "Leaving the area!");
            Assert.AreEqual(1, one.Count);
            Assert.AreEqual(new Vector2(924, 724), new Vector2(one[0].rect.x, one[0].rect.y), one[0].ToString());
            points[2].position = new Vector3(0, 0, 499f);
            Assert.AreEqual(2, Texts(Paint(), "Leaving the area!").Count, "two points, two labels");
            points[0].position = new Vector3(2601, 0, 0);
            Assert.AreEqual(1, Texts(Paint(), "Leaving the area!").Count);
        }
    }
}

namespace VornaEngine.Tests
{
    static class RectCentre
    {
        public static Vector2 Centre(this Rect rect)
        {
            return new Vector2(rect.x + rect.width / 2f, rect.y + rect.height / 2f);
        }
    }
}

namespace Game
{
    // Sets the GUI matrix and colour before the scripts added after it.
    public class MatrixSetter : VornaEngine.MonoBehaviour
    {
        public VornaEngine.Matrix4x4 matrix;
        public VornaEngine.Color colour;
        void OnGUI()
        {
            VornaEngine.GUI.matrix = matrix;
            VornaEngine.GUI.color = colour;
        }
    }
}

namespace VornaEngine.Tests.ChildRuns
{
    [TestFixture]
    public class TitleFirstStart
    {
        [Test]
        public void FirstStart()
        {
            bool skipAbsent = !PlayerPrefs.HasKey("SkipTitle"), soundAbsent = !PlayerPrefs.HasKey("Sound");
            GameObject holder = Host.NewGameObject("Title");
            var music = (AudioSource)holder.AddComponent(typeof(AudioSource));
            var title = (TitleMenuGUI)Host.AddScript(holder, typeof(TitleMenuGUI));
            Host.RunFrames(1);
            Host.Print("P2 absent " + skipAbsent + ", now 0 " + (PlayerPrefs.HasKey("SkipTitle") && PlayerPrefs.GetInt("SkipTitle") == 0));
            Host.Print("sound absent " + soundAbsent + ", now 1 " + (PlayerPrefs.GetInt("Sound") == 1) + ", volume "
                       + AudioListener.volume + ", on " + title.soundOn + ", playing " + music.isPlaying);
        }
    }
}
