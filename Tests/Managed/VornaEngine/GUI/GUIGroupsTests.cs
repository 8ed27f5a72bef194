// Fixed-position groups through real GUI passes: what a group draws, when
// it marks the pointer as used, and the clip it pushes around its children.
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIGroupsTests
    {
        const int MouseDown = 0, Repaint = 7;
        static readonly Rect kArea = new Rect(10, 10, 40, 20);

        [SetUp]
        public void SetUp()
        {
            GUIPasses.SetUp();
            GUIHost.RecordDrawing(false);
        }

        [TearDown]
        public void TearDown()
        {
            GUIHost.RecordDrawing(false);
            GUIPasses.TearDown();
        }

        static int DrawnQuads()
        {
            int quads = 0;
            for (int i = 0; i < GUIHost.DrawnCount(); ++i)
            {
                int kind, texture, colour;
                Rect rect;
                GUIHost.Drawn(i, out kind, out rect, out texture, out colour);
                if (kind == 0)
                    ++quads;
            }
            return quads;
        }

        // Only the shared empty content with the shared empty style (by
        // identity: an equal new content is not it) is a bare group.
        [Test]
        public void OnlyTheBareGroupNeitherDrawsNorTakesThePointer()
        {
            GUIPasses.Add();
            GUIStyle boxed = new GUIStyle();
            GUIHost.SetStateBackground(boxed.normal, new Texture2D(4, 4));
            boxed.RefreshObjectReferences();
            var cases = new[] {
                new { what = "bare", content = GUIContent.none, style = GUIStyle.emptyStyle, shows = false },
                new { what = "a new empty content", content = new GUIContent(), style = GUIStyle.emptyStyle, shows = true },
                new { what = "a style", content = GUIContent.none, style = boxed, shows = true },
            };
            foreach (var c in cases)
            {
                foreach (bool inside in new[] { true, false })
                {
                    bool used = true;
                    GUIPassProbe.onGUI = p => {
                        GUIUtility.mouseUsed = false;
                        GUI.BeginGroup(kArea, c.content, c.style);
                        used = GUIUtility.mouseUsed;
                        GUI.EndGroup();
                    };
                    GUIHost.SendGUIEvent(MouseDown, inside ? 20f : 100f, 15f, 0, 0);
                    GUIPassProbe.onGUI = null;
                    Assert.AreEqual(c.shows && inside, used, c.what + (inside ? ", inside" : ", outside"));
                }
                // A repaint draws, and leaves the flag to the drawing.
                GUIHost.RecordDrawing(true);
                GUIPasses.Pass(Repaint, p => {
                    GUI.BeginGroup(kArea, c.content, c.style);
                    GUI.EndGroup();
                });
                Assert.AreEqual(c.style == boxed, DrawnQuads() > 0, c.what + ": drawn");
                GUIHost.RecordDrawing(false);
            }
        }

        [Test]
        public void AGroupClipsAndMovesItsChildrenUntilItsEnd()
        {
            GUIPasses.Add();
            var seen = new List<string>();
            GUIPasses.Pass(Repaint, p => {
                int before = GUIHost.NativeClipCount();
                GUI.BeginGroup(kArea);
                seen.Add((GUIHost.NativeClipCount() - before) + " " + GUIUtility.GuiPointToScreen(Vector2.zero));
                GUI.BeginGroup(new Rect(5, 5, 10, 10));
                seen.Add((GUIHost.NativeClipCount() - before) + " " + GUIUtility.GuiPointToScreen(Vector2.zero));
                GUI.EndGroup();
                GUI.EndGroup();
                seen.Add((GUIHost.NativeClipCount() - before) + " " + GUIUtility.GuiPointToScreen(Vector2.zero));
            });
            CollectionAssert.AreEqual(new[] { "1 " + new Vector2(10, 10), "2 " + new Vector2(15, 15),
                                              "0 " + Vector2.zero }, seen);
            Assert.Throws<System.ArgumentException>(() => GUI.BeginGroup(kArea));
        }
    }
}
