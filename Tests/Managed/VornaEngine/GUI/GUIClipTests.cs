// The clip stack and the GUI matrix as the managed GUI sees them: point
// conversions, the refused matrix, unbalanced pops and pushes, and the
// pivot rotation and scale against numpy's matrices.
using System;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIClipTests
    {
        const string kInvalidMatrix =
            "Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you scale by 0 on Z-axis?";

        [SetUp]
        public void SetUp()
        {
            GUIHost.ResetClip(true);
            Host.ClearLog();
        }

        [TearDown]
        public void TearDown() { GUIHost.ResetClip(true); }

        static Matrix4x4 FromRows(float[] rows)
        {
            Matrix4x4 m = new Matrix4x4();
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    m[r, c] = rows[r * 4 + c];
            return m;
        }

        static Matrix4x4 Scale(float x, float y, float z)
        {
            return FromRows(new[] { x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1f });
        }

        static void AreClose(Vector2 expected, Vector2 actual, string what)
        {
            Assert.AreEqual(expected.x, actual.x, 1e-4f, what + " x");
            Assert.AreEqual(expected.y, actual.y, 1e-4f, what + " y");
        }

        [Test]
        public void OnAnEmptyStackBothConversionsGiveTheOrigin()
        {
            GUIHost.ResetClip(false);
            Assert.AreEqual(Vector2.zero, GUIClip.Clip(new Vector2(5, 6)));
            Assert.AreEqual(Vector2.zero, GUIClip.Unclip(new Vector2(5, 6)));
            Assert.AreEqual(Vector2.zero, GUIUtility.GuiPointToScreen(new Vector2(5, 6)));
        }

        // Per point: its coordinates in the clip at (10, 20) under a scale-2
        // matrix, and on the screen.
        [Test]
        public void APointCrossesTheMatrixAndTheClipBothWays()
        {
            GUI.matrix = Scale(2, 2, 1);
            GUIClip.Push(new Rect(10, 20, 200, 100), Vector2.zero, Vector2.zero, false);
            Vector2[][] points = {
                new[] { new Vector2(0, 0), new Vector2(20, 40) },
                new[] { new Vector2(3, 4), new Vector2(26, 48) },
                new[] { new Vector2(-10, -20), new Vector2(0, 0) },
                new[] { new Vector2(50.5f, 7.25f), new Vector2(121, 54.5f) },
            };
            foreach (Vector2[] p in points)
            {
                AreClose(p[1], GUIClip.Unclip(p[0]), "unclip " + p[0]);
                AreClose(p[0], GUIClip.Clip(p[1]), "clip " + p[1]);
                AreClose(p[1], GUIUtility.GuiPointToScreen(p[0]), "to screen " + p[0]);
                AreClose(p[0], GUIUtility.ScreenPointToGui(p[1]), "to GUI " + p[1]);
            }
            Rect screen = GUIUtility.GuiRectToScreen(new Rect(3, 4, 30, 40));
            Assert.AreEqual(new Rect(26, 48, 30, 40), screen, "the corner moves, the size stays");
            Assert.AreEqual(new Rect(3, 4, 30, 40), GUIUtility.ScreenRectToGui(screen));
            GUIClip.Pop();
            CollectionAssert.IsEmpty(GUIPasses.Log());
        }

        [Test]
        public void AMatrixThatCannotBeInvertedIsRefusedAndTheOldOneStays()
        {
            Matrix4x4 kept = Scale(2, 3, 1);
            GUI.matrix = kept;
            GUI.matrix = Scale(1, 1, 0);
            CollectionAssert.AreEqual(new[] { kInvalidMatrix }, GUIPasses.Log());
            Assert.AreEqual(kept, GUI.matrix);
            AreClose(new Vector2(2, 3), GUIClip.Unclip(new Vector2(1, 1)), "still the old matrix");
        }

        [Test]
        public void UnbalancedPopsAndPushesAreLoggedAndChangeNothing()
        {
            GUIClip.Pop();
            CollectionAssert.AreEqual(new[] { "Invalid GUIClip stack popping" }, GUIPasses.Log());
            Assert.AreEqual(1, GUIHost.NativeClipCount(), "the base entry stays");

            Host.ClearLog();
            GUIHost.ResetClip(false);
            GUIClip.Push(new Rect(0, 0, 10, 10), Vector2.zero, Vector2.zero, false);
            CollectionAssert.AreEqual(new[] { "GUIClip pushing empty stack not allowed." }, GUIPasses.Log());
            Assert.AreEqual(0, GUIHost.NativeClipCount());
        }

        [Test]
        public void PivotRotationsAndScalesGiveNumpysMatrices()
        {
            foreach (GUIPivotTables.Case c in GUIPivotTables.Cases)
            {
                GUIHost.ResetClip(true);
                GUI.matrix = FromRows(GUIPivotTables.Starts[c.start]);
                Vector2 pivot = new Vector2(c.pivotX, c.pivotY);
                if (c.rotate)
                    GUIUtility.RotateAroundPivot(c.angle, pivot);
                else
                    GUIUtility.ScaleAroundPivot(new Vector2(c.scaleX, c.scaleY), pivot);
                Matrix4x4 result = GUI.matrix;
                for (int i = 0; i < 16; ++i)
                {
                    float expected = c.result[i];
                    float tolerance = 2e-5f * Math.Max(1f, Math.Abs(expected));
                    Assert.AreEqual(expected, result[i / 4, i % 4], tolerance, c.name + ", element " + i / 4 + "," + i % 4);
                }
            }
            CollectionAssert.IsEmpty(GUIPasses.Log());
        }

        [Test]
        public void AQuarterTurnAboutAPivotKeepsThePivotAndTurnsItsNeighbour()
        {
            GUIUtility.RotateAroundPivot(90f, new Vector2(100, 50));
            AreClose(new Vector2(100, 50), GUIUtility.GuiPointToScreen(new Vector2(100, 50)), "the pivot");
            AreClose(new Vector2(100, 60), GUIUtility.GuiPointToScreen(new Vector2(110, 50)), "10 to its right");
            AreClose(new Vector2(110, 50), GUIUtility.ScreenPointToGui(new Vector2(100, 60)), "and back");
        }
    }
}
