// Skins: the name table of their styles, lookups and their failures, the
// current skin and its font, and the settings.
using System;
using System.Collections.Generic;
using System.Reflection;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUISkinTests
    {
        [SetUp]
        public void SetUp() { GUIPasses.SetUp(); }

        [TearDown]
        public void TearDown()
        {
            GUISkin.current = null;
            GUISkin.skinChanged = null;
            GUI.currentSkin = null;
            GUIStyle.SetDefaultFont(null);
            GUIPasses.TearDown();
        }

        static GUIStyle Named(string name)
        {
            GUIStyle style = new GUIStyle();
            style.name = name;
            return style;
        }

        [Test]
        public void TheCacheNamesEachBuiltinStyleAndFillsEmptyFields()
        {
            GUISkin skin = GUIPasses.NewSkin();
            // As loaded data leaves it: a field without a style, no cache.
            typeof(GUISkin).GetField("m_toggle", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(skin, null);
            typeof(GUISkin).GetField("styleCache", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(skin, null);
            Assert.IsNull(skin.toggle);
            Assert.IsNotNull(skin.FindStyle("toggle"), "made at the first lookup");
            Assert.AreEqual("toggle", skin.toggle.name);
            GUIStyle box = Named("Fancy box");
            skin.box = box;
            Assert.AreSame(box, skin.FindStyle("box"));
            Assert.AreEqual("box", box.name, "the asset's name gives way to the lookup name");

            GUIStyle[] fields = {
                skin.box, skin.button, skin.toggle, skin.label, skin.window, skin.textField, skin.textArea,
                skin.horizontalSlider, skin.horizontalSliderThumb, skin.verticalSlider, skin.verticalSliderThumb,
                skin.horizontalScrollbar, skin.horizontalScrollbarThumb, skin.horizontalScrollbarLeftButton,
                skin.horizontalScrollbarRightButton, skin.verticalScrollbar, skin.verticalScrollbarThumb,
                skin.verticalScrollbarUpButton, skin.verticalScrollbarDownButton, skin.scrollView,
            };
            Assert.AreEqual(20, GUISkin.kBuiltinNames.Length);
            CollectionAssert.AllItemsAreUnique(GUISkin.kBuiltinNames);
            for (int i = 0; i < fields.Length; ++i)
            {
                Assert.IsNotNull(fields[i], GUISkin.kBuiltinNames[i]);
                Assert.AreEqual(GUISkin.kBuiltinNames[i], fields[i].name);
                Assert.AreSame(fields[i], skin.FindStyle(GUISkin.kBuiltinNames[i]));
            }
            CollectionAssert.AllItemsAreUnique(fields);

            // The enumerator walks the cached styles.
            List<GUIStyle> walked = new List<GUIStyle>();
            foreach (GUIStyle s in skin)
                walked.Add(s);
            CollectionAssert.AreEquivalent(fields, walked);
        }

        [Test]
        public void LookupsIgnoreCaseAndCustomStylesShadowBuiltinOnes()
        {
            GUISkin skin = GUIPasses.NewSkin();
            GUIStyle button = skin.FindStyle("button");
            var lookups = new[] { "BUTTON", "Button", "bUtToN", "button" };
            foreach (string name in lookups)
                Assert.AreSame(button, skin.FindStyle(name), name);
            Assert.AreSame(skin.horizontalSliderThumb, skin.FindStyle("HorizontalSliderThumb"));

            GUIStyle shadow = Named("Button");
            GUIStyle radar = Named("Radar");
            GUIStyle laterRadar = Named("RADAR");
            skin.customStyles = new[] { shadow, null, radar, laterRadar };
            Assert.AreSame(shadow, skin.FindStyle("button"));
            Assert.AreSame(button, skin.button, "the field is unchanged");
            Assert.AreEqual("Button", shadow.name, "custom styles keep their names");
            Assert.AreSame(laterRadar, skin.FindStyle("radar"), "a later custom style wins");
            Assert.IsNull(skin.FindStyle("missing"));
            Assert.IsNull(skin.FindStyle(""));
        }

        [Test]
        public void AMissingStyleWarnsAndGivesTheErrorStyle()
        {
            GUISkin skin = GUIPasses.NewSkin();
            skin.name = "Cockpit";
            GUIPasses.Add();
            GUIStyle found = null;
            Host.ClearLog();
            GUIPasses.Pass(GUIPasses.KeyDown, p => found = skin.GetStyle("altimeter"));
            Assert.AreSame(GUISkin.errorStyle, found);
            Assert.IsTrue(found.stretchHeight);
            Assert.AreEqual(Color.red, found.normal.textColor);
            List<string> log = GUIPasses.Log();
            Assert.AreEqual(1, log.Count, string.Join("\n", log.ToArray()));
            Assert.AreEqual(0x4200, Host.LogMode(0), "a warning");
            StringAssert.Contains("altimeter", log[0]);
            StringAssert.Contains("Cockpit", log[0]);
            StringAssert.Contains(EventType.KeyPress.ToString(), log[0]);

            // The error style is put right at every cache build.
            found.stretchHeight = false;
            found.normal.textColor = Color.white;
            skin.Apply();
            Assert.IsTrue(GUISkin.errorStyle.stretchHeight);
            Assert.AreEqual(Color.red, GUISkin.errorStyle.normal.textColor);
        }

        [Test]
        public void ADestroyedSkinAnswersNullWithAnError()
        {
            GUISkin skin = GUIPasses.NewSkin();
            Object.DestroyImmediate(skin);
            Host.ClearLog();
            Assert.IsNull(skin.FindStyle("button"));
            Assert.AreEqual(1, Host.LogCount());
            Assert.AreEqual(0x4100, Host.LogMode(0), "an error");
            // GetStyle then warns too and gives the error style.
            Host.ClearLog();
            Assert.AreSame(GUISkin.errorStyle, skin.GetStyle("button"));
            Assert.AreEqual(2, Host.LogCount());
        }

        [Test]
        public void TheFontReachesTheDefaultOnlyThroughTheCurrentSkin()
        {
            Font font = GUIHost.MakeFixtureFont();
            GUIStyle.SetDefaultFont(null);
            Font before = GUIHost.NativeDefaultFont();
            Assert.AreNotEqual(font, before);

            GUISkin skin = GUIPasses.NewSkin();
            skin.font = font;
            Assert.AreEqual(before, GUIHost.NativeDefaultFont(), "not current: the default stays");

            int changes = 0;
            GUISkin.skinChanged = () => ++changes;
            skin.MakeCurrent();
            Assert.AreSame(skin, GUISkin.current);
            Assert.AreEqual(font, GUIHost.NativeDefaultFont());
            Assert.AreEqual(1, changes);

            // While current, the setter changes the default at once.
            skin.font = null;
            Assert.AreEqual(before, GUIHost.NativeDefaultFont());
            Assert.AreEqual(1, changes, "the setter does not announce a skin change");
        }

        [Test]
        public void AssigningSkinsInAPass()
        {
            GUISkin mine = GUIPasses.NewSkin();
            GUIPasses.Add();
            GUISkin inPass = null, afterNull = null;
            int changes = 0;
            GUISkin.skinChanged = () => ++changes;
            GUIPasses.Pass(GUIPasses.KeyDown, p => {
                GUI.skin = mine;
                inPass = GUI.skin;
            });
            Assert.AreSame(mine, inPass);
            Assert.AreSame(mine, GUISkin.current);
            Assert.AreEqual(2, changes, "the built-in skin at the pass's start, then mine");

            // The next pass starts over with the default skin; a null
            // assignment keeps to it.
            GUISkin firstSeen = mine;
            GUIPasses.Pass(GUIPasses.KeyDown, p => {
                firstSeen = GUI.skin;
                GUI.skin = null;
                afterNull = GUI.skin;
            });
            Assert.AreSame(GUIUtility.QueryBuiltinSkin(0), firstSeen);
            Assert.AreSame(firstSeen, afterNull);
        }

        [Test]
        public void TheSettingsDefaults()
        {
            GUISkin skin = GUIPasses.NewSkin();
            GUISettings settings = skin.settings;
            Assert.IsNotNull(settings);
            Assert.AreSame(settings, skin.settings);
            Assert.IsTrue(settings.doubleClickSelectsWord);
            Assert.IsTrue(settings.tripleClickSelectsLine);
            Assert.AreEqual(Color.white, settings.cursorColor);
            Assert.AreEqual(new Color(0.5f, 0.5f, 1f, 1f), settings.selectionColor);
            Assert.AreEqual(2f, settings.cursorFlashSpeed, "-1 asks the platform");
            Assert.AreEqual(1, skin.customStyles.Length);
            Assert.IsNull(skin.customStyles[0]);
        }

        [Test]
        public void ANullCustomStyleArrayIsReportedAndTolerated()
        {
            GUISkin skin = GUIPasses.NewSkin();
            Host.ClearLog();
            skin.customStyles = null;
            Assert.AreEqual(1, Host.LogCount());
            Assert.AreEqual(0x4400, Host.LogMode(0), "information");
            Assert.IsNotNull(skin.FindStyle("label"));
        }

        [Test]
        public void TheBuiltinSkinLoadsWithItsTwentyStyles()
        {
            GUIHost.UseDemoBuiltinResources();
            Host.ClearLog();
            GUISkin skin = GUIUtility.QueryBuiltinSkin(0);
            Assert.IsTrue(skin, string.Join("\n", GUIPasses.Log().ToArray()));
            Assert.AreEqual("GameSkin/GameSkin.guiskin", skin.name);
            List<GUIStyle> styles = new List<GUIStyle>();
            foreach (GUIStyle style in skin)
                styles.Add(style);
            Assert.AreEqual(20, styles.Count);
            foreach (string name in GUISkin.kBuiltinNames)
                Assert.IsNotNull(skin.FindStyle(name), name);

            // The styles as the data builder wrote them, their pictures read
            // into the state wrappers when the skin was enabled.
            GUIStyle button = skin.button;
            Assert.AreEqual("button", button.name);
            Assert.IsNotNull(button.normal.background);
            Assert.AreEqual("GameSkin/button.png", button.normal.background.name);
            Assert.AreEqual("GameSkin/button hover.png", button.hover.background.name);
            Assert.AreEqual("GameSkin/button active.png", button.active.background.name);
            Assert.AreEqual(6, button.border.left);
            Assert.AreEqual(3, button.padding.top);
            Assert.IsTrue(skin.label.wordWrap);
            Assert.AreEqual(6f, skin.horizontalSlider.fixedHeight);
            Assert.IsTrue(skin.verticalScrollbar.stretchHeight);
            Assert.AreEqual(2f, skin.settings.cursorFlashSpeed);

            // A pass begins with it, whatever an earlier pass chose.
            GUISkin mine = GUIPasses.NewSkin();
            GUIPasses.Add();
            GUISkin first = null;
            GUIPasses.Pass(GUIPasses.KeyDown, p => { GUI.skin = mine; });
            GUIPasses.Pass(GUIPasses.KeyDown, p => {
                first = GUI.skin;
                GUI.skin = null;
            });
            Assert.AreSame(skin, first);
            Assert.AreSame(skin, GUISkin.current, "a null assignment keeps the default");
        }
    }
}
