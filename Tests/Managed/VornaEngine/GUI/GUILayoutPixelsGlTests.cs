// The layout's area scene drawn by the engine on Mesa, in a child run with
// --gl, and read back: every pixel of the frame around the area is the
// colour of the rectangle of the layout's table it lies in (the buttons'
// red, the labels' blue), or the cleared green outside them, so every colour
// edge lies on the table.
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUILayoutPixelsGlTests
    {
        [Test]
        public void EveryColourEdgeOfTheDrawnSceneLiesOnTheTable()
        {
            using (ChildRun run = new ChildRun())
            {
                ChildRun.Result result = run.Run("GUILayoutPixels", "--gl", ChildRuns.GUILayoutPixels.kFrameSize);
                // FIXME: a --gl run ends with the leak checker's report of
                // what llvmpipe and the engine's records of it still hold
                // after the engine's clean-up, and so with status 134; the
                // child's own verdict is its runner's count and its lines.
                StringAssert.Contains("1 passed, 0 failed", result.output, result.ToString());
                StringAssert.Contains("area scene: 0 pixels off the table", result.output, result.ToString());
            }
        }
    }
}

namespace VornaEngine.Tests.ChildRuns
{
    [TestFixture]
    public class GUILayoutPixels
    {
        internal const string kFrameSize = "128x64";
        const int Red = 0xff0000, Blue = 0x0000ff, Green = 0x00ff00;

        static Texture2D Solid(Color colour)
        {
            Texture2D texture = new Texture2D(4, 4, TextureFormat.RGBA32, false);
            Color[] pixels = new Color[16];
            for (int i = 0; i < pixels.Length; ++i)
                pixels[i] = colour;
            texture.SetPixels(pixels);
            texture.Apply();
            return texture;
        }

        static int Expected(int x, int y)
        {
            // The table is in the area's coordinates; the area starts at (8, 8).
            Rect[] table = GUILayoutTests.kSceneRects;
            for (int i = 0; i < table.Length; ++i)
                if (table[i].Contains(new Vector2(x - 8 + 0.5f, y - 8 + 0.5f)))
                    return i < 2 ? Red : Blue;
            return Green;
        }

        [Test]
        public void AreaScene()
        {
            Assert.IsTrue(GUIHost.HasFrame(), "this fixture runs with --gl");
            GUIPasses.SetUp();
            GUIPasses.Add(true);
            GUILayoutTests.Scene scene =
                new GUILayoutTests.Scene(Solid(new Color(1, 0, 0, 1)), Solid(new Color(0, 0, 1, 1)));
            GUIHost.ClearFrame(0f, 1f, 0f);
            GUIPassProbe.onGUI = p => scene.OnGUI();
            GUIHost.RepaintGUI();
            GUIPassProbe.onGUI = null;
            int wrong = 0;
            string first = "";
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 128; ++x)
                {
                    int seen = GUIHost.FramePixel(x, y), expected = Expected(x, y);
                    if (seen == expected)
                        continue;
                    if (wrong++ == 0)
                        first = ", the first (" + x + ", " + y + "): " + seen.ToString("x6") + ", not " +
                                expected.ToString("x6");
                }
            Host.Print("area scene: " + wrong + " pixels off the table" + first);
            GUIPasses.TearDown();
            Assert.AreEqual(0, wrong);
        }
    }
}
