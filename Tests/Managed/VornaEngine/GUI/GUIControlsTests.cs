// The simplest controls through real GUI passes: buttons and repeat buttons
// by event, boxes' ids, labels' tooltips and null contents, and the texture
// drawing's rectangles, colour and material.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIControlsTests
    {
        const int MouseDown = 0, MouseUp = 1, MouseDrag = 3, KeyDown = 4, Repaint = 7;
        static readonly Rect kArea = new Rect(10, 10, 40, 20);
        GUIStyle m_Style;

        [SetUp]
        public void SetUp()
        {
            GUIPasses.SetUp();
            GUIHost.RecordDrawing(false);
            m_Style = new GUIStyle();
        }

        [TearDown]
        public void TearDown()
        {
            GUIHost.RecordDrawing(false);
            GUIPasses.TearDown();
        }

        // What one pass of a control saw.
        sealed class Outcome
        {
            public bool result, used, changed;
            public int hot;
        }

        static void Send(int type, bool inside, int character = 0)
        {
            float x = inside ? 20f : 100f, y = inside ? 15f : 100f;
            if (character != 0)
                GUIHost.SendGUICharacter(type, character, x, y);
            else
                GUIHost.SendGUIEvent(type, x, y, 0, 0);
        }

        Outcome Run(Func<bool> control, Action before, int type, bool inside, int character = 0)
        {
            Outcome outcome = new Outcome();
            GUIPassProbe.onGUI = p => {
                if (before != null)
                    before();
                GUI.changed = false;
                outcome.result = control();
                outcome.used = Event.current.type == EventType.Consumed;
                outcome.hot = GUIUtility.hotControl;
                outcome.changed = GUI.changed;
            };
            Send(type, inside, character);
            GUIPassProbe.onGUI = null;
            return outcome;
        }

        [Test]
        public void TheButtonByEvent()
        {
            GUIPasses.Add();
            Func<bool> button = () => GUI.Button(kArea, "Fire", m_Style);
            // A press inside gives the button's id as the hot control.
            int id = Run(button, () => GUIUtility.hotControl = 0, MouseDown, true).hot;
            Assert.AreNotEqual(0, id);

            Action none = () => { GUIUtility.hotControl = 0; GUIUtility.keyboardControl = 0; };
            Action held = () => { GUIUtility.hotControl = id; GUIUtility.keyboardControl = 0; };
            Action focused = () => { GUIUtility.hotControl = 0; GUIUtility.keyboardControl = id; };
            var cases = new[] {
                new { what = "press inside", before = none, type = MouseDown, inside = true, ch = 0,
                      result = false, used = true, hot = id, changed = false },
                new { what = "press outside", before = none, type = MouseDown, inside = false, ch = 0,
                      result = false, used = false, hot = 0, changed = false },
                new { what = "release inside", before = held, type = MouseUp, inside = true, ch = 0,
                      result = true, used = true, hot = 0, changed = true },
                new { what = "release outside", before = held, type = MouseUp, inside = false, ch = 0,
                      result = false, used = true, hot = 0, changed = false },
                new { what = "release, not hot", before = none, type = MouseUp, inside = true, ch = 0,
                      result = false, used = false, hot = 0, changed = false },
                new { what = "drag while hot", before = held, type = MouseDrag, inside = false, ch = 0,
                      result = false, used = true, hot = id, changed = false },
                new { what = "space with focus", before = focused, type = KeyDown, inside = false, ch = 32,
                      result = true, used = true, hot = 0, changed = true },
                new { what = "another key with focus", before = focused, type = KeyDown, inside = false, ch = 97,
                      result = false, used = false, hot = 0, changed = false },
                new { what = "space without focus", before = none, type = KeyDown, inside = true, ch = 32,
                      result = false, used = false, hot = 0, changed = false },
            };
            foreach (var c in cases)
            {
                Outcome o = Run(button, c.before, c.type, c.inside, c.ch);
                Assert.AreEqual(c.result, o.result, c.what + ": result");
                Assert.AreEqual(c.used, o.used, c.what + ": used");
                Assert.AreEqual(c.hot, o.hot, c.what + ": hot");
                Assert.AreEqual(c.changed, o.changed, c.what + ": changed");
            }
        }

        [Test]
        public void TheRepeatButtonOverFrames()
        {
            GUIPasses.Add();
            Func<bool> repeat = () => GUI.RepeatButton(kArea, "Up", m_Style);
            var frames = new[] {
                new { what = "repaint before", type = Repaint, inside = true, result = false },
                new { what = "press inside", type = MouseDown, inside = true, result = false },
                new { what = "held inside", type = Repaint, inside = true, result = true },
                new { what = "held inside again", type = Repaint, inside = true, result = true },
                new { what = "held outside", type = Repaint, inside = false, result = false },
                new { what = "back inside", type = Repaint, inside = true, result = true },
                new { what = "release inside", type = MouseUp, inside = true, result = true },
                new { what = "repaint after", type = Repaint, inside = true, result = false },
                new { what = "press again", type = MouseDown, inside = true, result = false },
                new { what = "release outside", type = MouseUp, inside = false, result = false },
            };
            foreach (var f in frames)
                Assert.AreEqual(f.result, Run(repeat, null, f.type, f.inside).result, f.what);
            Assert.AreEqual(0, GUIUtility.hotControl);
        }

        [Test]
        public void ABoxKeepsTheLaterIdsWhetherOrNotItDraws()
        {
            GUIPasses.Add();
            var ids = new Dictionary<int, int>();
            foreach (int type in new[] { KeyDown, Repaint, MouseDown })
            {
                GUIPassProbe.onGUI = p => {
                    GUI.Box(kArea, "Panel", m_Style);
                    ids[type] = GUIUtility.GetControlID(FocusType.Native);
                };
                Send(type, true);
                GUIPassProbe.onGUI = null;
            }
            Assert.AreEqual(ids[Repaint], ids[KeyDown]);
            Assert.AreEqual(ids[Repaint], ids[MouseDown]);

            // Outside a pass the box refuses.
            Assert.Throws<ArgumentException>(() => GUI.Box(kArea, "Panel", m_Style));
            Assert.Throws<ArgumentException>(() => GUI.RepeatButton(kArea, "Up", m_Style));
        }

        [Test]
        public void ALabelsTooltipNeedsThePointerInsideAndVisible()
        {
            GUIPasses.Add();
            GUIContent tip = new GUIContent("Speed");
            tip.tooltip = "knots";
            var cases = new[] {
                new { what = "inside", inside = true, clip = false, expected = "knots" },
                new { what = "outside", inside = false, clip = false, expected = (string)null },
                new { what = "inside but clipped away", inside = true, clip = true, expected = (string)null },
            };
            foreach (var c in cases)
            {
                string seen = "unset";
                GUIPassProbe.onGUI = p => {
                    if (c.clip)
                        GUIClip.Push(new Rect(0, 0, 12, 12), Vector2.zero, Vector2.zero, false);
                    GUI.Label(kArea, tip, m_Style);
                    seen = GUI.mouseTooltip;
                    if (c.clip)
                        GUIClip.Pop();
                };
                Send(Repaint, c.inside);
                GUIPassProbe.onGUI = null;
                Assert.AreEqual(c.expected, seen, c.what);
            }
        }

        [Test]
        public void ANullContentIsLoggedAndDrawnEmpty()
        {
            GUIPasses.Add();
            Host.ClearLog();
            bool clicked = true;
            GUIPasses.Pass(Repaint, p => {
                GUI.Label(kArea, (GUIContent)null, m_Style);
                clicked = GUI.Button(kArea, (GUIContent)null, m_Style);
            });
            Assert.IsFalse(clicked);
            List<string> log = GUIPasses.Log();
            Assert.AreEqual(2, log.Count, string.Join("\n", log.ToArray()));
            foreach (string line in log)
                Assert.AreEqual("GUIContent is null. Use GUIContent.none.", line);
        }

        // --- Texture drawing ---

        struct Drawn
        {
            public Rect screen, source;
            public int texture, material, colour;
        }

        static List<Drawn> DrawnTextures()
        {
            List<Drawn> drawn = new List<Drawn>();
            for (int i = 0; i < GUIHost.DrawnCount(); ++i)
            {
                int kind, texture, colour;
                Rect rect;
                GUIHost.Drawn(i, out kind, out rect, out texture, out colour);
                if (kind != 2)
                    continue;
                Drawn d = new Drawn { screen = rect, texture = texture, colour = colour };
                GUIHost.DrawnSource(i, out d.source, out d.material);
                drawn.Add(d);
            }
            return drawn;
        }

        static List<string> OwnMessages()
        {
            return GUIPasses.Log();
        }

        List<Drawn> DrawIn(int type, Action<GUIPassProbe> body)
        {
            GUIHost.RecordDrawing(true);
            Host.ClearLog();
            GUIPasses.Pass(type, body);
            List<Drawn> drawn = DrawnTextures();
            GUIHost.RecordDrawing(false);
            return drawn;
        }

        [Test]
        public void TextureDrawingByModeAndEvent()
        {
            GUIPasses.Add();
            Texture2D wide = new Texture2D(200, 100);
            Texture2D square = new Texture2D(50, 50);
            Rect box = new Rect(0, 0, 100, 100);
            var cases = new[] {
                new { what = "stretch", tex = wide, mode = ScaleMode.StretchToFill, aspect = 0f,
                      screen = box, source = new Rect(0, 0, 1, 1) },
                new { what = "fit a wide texture", tex = wide, mode = ScaleMode.ScaleToFit, aspect = 0f,
                      screen = new Rect(0, 25, 100, 50), source = new Rect(0, 0, 1, 1) },
                new { what = "crop a wide texture", tex = wide, mode = ScaleMode.ScaleAndCrop, aspect = 0f,
                      screen = box, source = new Rect(0.25f, 0, 0.5f, 1) },
                new { what = "fit, a tall aspect given", tex = wide, mode = ScaleMode.ScaleToFit, aspect = 0.5f,
                      screen = new Rect(25, 0, 50, 100), source = new Rect(0, 0, 1, 1) },
                new { what = "crop, a tall aspect given", tex = wide, mode = ScaleMode.ScaleAndCrop, aspect = 0.5f,
                      screen = box, source = new Rect(0, 0.25f, 1, 0.5f) },
                new { what = "equal aspects fit", tex = square, mode = ScaleMode.ScaleToFit, aspect = 0f,
                      screen = box, source = new Rect(0, 0, 1, 1) },
                new { what = "equal aspects crop", tex = square, mode = ScaleMode.ScaleAndCrop, aspect = 0f,
                      screen = box, source = new Rect(0, 0, 1, 1) },
            };
            foreach (var c in cases)
            {
                List<Drawn> drawn = DrawIn(Repaint, p => GUI.DrawTexture(box, c.tex, c.mode, true, c.aspect));
                Assert.AreEqual(1, drawn.Count, c.what);
                Assert.AreEqual(c.screen, drawn[0].screen, c.what);
                Assert.AreEqual(c.source, drawn[0].source, c.what);
                Assert.AreEqual(c.tex.GetInstanceId(), drawn[0].texture, c.what);
                Assert.AreEqual(0, OwnMessages().Count, c.what + ": " + string.Join("\n", OwnMessages().ToArray()));
            }

            // A NaN aspect takes the second branch: its NaN scale reaches the record.
            List<Drawn> nan = DrawIn(Repaint, p => GUI.DrawTexture(box, wide, ScaleMode.ScaleAndCrop, true, float.NaN));
            Assert.AreEqual(1, nan.Count);
            Assert.IsTrue(float.IsNaN(nan[0].source.width));
            Assert.AreEqual(0f, nan[0].source.y, "the second branch keeps y at 0");
            Assert.AreEqual(1f, nan[0].source.height);

            Assert.AreEqual(0, DrawIn(Repaint, p => GUI.DrawTexture(box, wide, (ScaleMode)3)).Count, "mode 3");
        }

        [Test]
        public void OutsideRepaintNothingDrawsOrLogsAndANullTextureWarnsInRepaint()
        {
            GUIPasses.Add();
            Texture2D wide = new Texture2D(200, 100);
            Rect box = new Rect(0, 0, 100, 100);
            foreach (int type in new[] { KeyDown, MouseDown, MouseUp })
            {
                Assert.AreEqual(0, DrawIn(type, p => {
                    GUI.DrawTexture(box, null);
                    GUI.DrawTexture(box, wide);
                    GUI.DrawTextureWithTexCoords(box, null, new Rect(0, 0, 1, 1));
                }).Count, "event " + type);
                Assert.AreEqual(0, Host.LogCount(), "event " + type);
            }

            Assert.AreEqual(0, DrawIn(Repaint, p => GUI.DrawTexture(box, null)).Count);
            Assert.AreEqual(1, Host.LogCount(), string.Join("\n", GUIPasses.Log().ToArray()));
            Assert.AreEqual(0x4200, Host.LogMode(0), "a warning");

            // With texture coordinates there is no check of its own: the
            // record goes through and the native drawing reports it.
            List<Drawn> drawn = DrawIn(Repaint, p => GUI.DrawTextureWithTexCoords(box, null, new Rect(0.5f, 0, 0.5f, 1)));
            Assert.AreEqual(1, drawn.Count);
            Assert.AreEqual(new Rect(0.5f, 0, 0.5f, 1), drawn[0].source);
            CollectionAssert.Contains(GUIPasses.Log(), "DrawGUITexture: texture is null");
        }

        // The HUD's tapes: the part of the texture given in texture
        // coordinates, stretched over the rectangle, alpha-blended.
        [Test]
        public void DrawTexturePartDrawsTheGivenPartBlendedInRepaintOnly()
        {
            GUIPasses.Add();
            Texture2D tape = new Texture2D(8, 64);
            Rect box = new Rect(100, 20, 30, 400);
            Rect part = new Rect(1, 0.25f, 1, 5);
            List<Drawn> drawn = DrawIn(Repaint, p => GUI.DrawTexturePart(box, tape, part));
            Assert.AreEqual(1, drawn.Count);
            Assert.AreEqual(box, drawn[0].screen);
            Assert.AreEqual(part, drawn[0].source);
            Assert.AreEqual(tape.GetInstanceId(), drawn[0].texture);
            Assert.AreEqual(GUI.blendMaterial.GetInstanceId(), drawn[0].material);
            foreach (int type in new[] { KeyDown, MouseDown, MouseUp })
                Assert.AreEqual(0, DrawIn(type, p => GUI.DrawTexturePart(box, tape, part)).Count, "event " + type);
        }

        [Test]
        public void TheColourIsTruncatedAndTheMaterialFollowsTheBlending()
        {
            GUIPasses.Add();
            Texture2D tex = new Texture2D(4, 4);
            Rect box = new Rect(0, 0, 10, 10);
            List<Drawn> blended = DrawIn(Repaint, p => {
                GUI.color = new Color(0.5f, 1f, 0.25f, 2f);
                GUI.DrawTexture(box, tex, ScaleMode.StretchToFill, true);
                GUI.DrawTexture(box, tex, ScaleMode.StretchToFill, false);
                GUI.DrawTextureWithTexCoords(box, tex, new Rect(0, 0, 1, 1), true);
                GUI.DrawTextureWithTexCoords(box, tex, new Rect(0, 0, 1, 1), false);
                GUI.color = Color.white;
            });
            Assert.AreEqual(4, blended.Count);
            int expected = 127 | 255 << 8 | 63 << 16 | 255 << 24;
            foreach (Drawn d in blended)
                Assert.AreEqual(expected, d.colour);
            // The two materials of the built-in GUI shaders.
            Material blendMaterial = GUI.blendMaterial, blitMaterial = GUI.blitMaterial;
            Assert.IsTrue(blendMaterial);
            Assert.IsTrue(blitMaterial);
            int blend = blendMaterial.GetInstanceId(), blit = blitMaterial.GetInstanceId();
            Assert.AreNotEqual(blend, blit);
            Assert.AreEqual(new[] { blend, blit, blend, blit },
                            new[] { blended[0].material, blended[1].material, blended[2].material,
                                    blended[3].material });
        }

        [Test]
        public void ScaledTextureRectsWithoutDrawing()
        {
            Rect box = new Rect(0, 0, 100, 100);
            Rect marker = new Rect(7, 7, 7, 7);
            Rect screen = marker, source = marker;
            Assert.IsFalse(GUI.ScaledTextureRects(box, (ScaleMode)5, 2f, ref screen, ref source));
            Assert.AreEqual(marker, screen);
            Assert.AreEqual(marker, source);

            Assert.IsTrue(GUI.ScaledTextureRects(box, ScaleMode.ScaleToFit, 2f, ref screen, ref source));
            Assert.AreEqual(new Rect(0, 25, 100, 50), screen);
            Assert.AreEqual(new Rect(0, 0, 1, 1), source);

            // A zero aspect stays zero: fitting then gives a zero width.
            Assert.IsTrue(GUI.ScaledTextureRects(box, ScaleMode.ScaleToFit, 0f, ref screen, ref source));
            Assert.AreEqual(new Rect(50, 0, 0, 100), screen);
        }
    }
}
