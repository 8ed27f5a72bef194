// The layout's area scene drawn by the engine on Mesa and read back: every
// pixel of the frame around the area is the colour of the rectangle of the
// layout's table it lies in (the buttons' red, the labels' blue), or the
// cleared green outside them, so every colour edge lies on the table.
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUILayoutPixelsGlTests
    {
        const int Red = unchecked((int)0xff0000ff), Blue = unchecked((int)0xffff0000), Green = unchecked((int)0xff00ff00);

        [SetUp]
        public void SetUp()
        {
            GUIPasses.SetUp();
        }

        [TearDown]
        public void TearDown()
        {
            GUIPasses.TearDown();
        }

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
        public void EveryColourEdgeOfTheDrawnSceneLiesOnTheTable()
        {
            Assert.IsTrue(GLHost.HasGL(), "this fixture runs with --gl");
            GUIPasses.Add(true);
            GUILayoutTests.Scene scene =
                new GUILayoutTests.Scene(Solid(new Color(1, 0, 0, 1)), Solid(new Color(0, 0, 1, 1)));
            GLHost.ClearFrame(0f, 1f, 0f);
            GUIPassProbe.onGUI = p => scene.OnGUI();
            GUIHost.RepaintGUI();
            GUIPassProbe.onGUI = null;
            int wrong = 0;
            string first = null;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 128; ++x)
                {
                    int seen = GLHost.Pixel(x, y), expected = Expected(x, y);
                    if (seen == expected)
                        continue;
                    if (wrong++ == 0)
                        first = "(" + x + ", " + y + "): " + seen.ToString("x8") + ", not " + expected.ToString("x8");
                    }
            Assert.AreEqual(0, wrong, "pixels off the table, the first " + first);
        }
    }
}
