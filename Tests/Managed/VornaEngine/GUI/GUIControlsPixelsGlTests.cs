// The simplest controls on Mesa, in a 64 x 32 frame of a child run with
// --gl, each against its expected image exactly: a built-in-skin button in
// its normal, hover and active looks, a 2 x 1 red and green texture fitted
// into a 32 x 32 square, and a label cut by a pushed clip. Beside each
// image the frame is checked for what must hold whatever the skin's
// pictures are: the looks differ, the texture covers only the middle rows,
// nothing is drawn outside the clip, and a style's text colour reaches the
// pixels.
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIControlsPixelsGlTests
    {
        [Test]
        public void ButtonsTexturesAndClippedLabelsDrawAsExpected()
        {
            using (ChildRun run = new ChildRun())
            {
                ChildRun.Result result = run.Run("GUIControlsPixels", "--gl", ChildRuns.GUIControlsPixels.kFrameSize);
                // The child's verdict is its runner's count: a --gl run ends
                // with the leak checker's report on what Mesa still holds.
                foreach (string line in new[] {
                             "3 passed, 0 failed",
                             "button normal: match", "button hover: match", "button active: match",
                             "button: looks apart True, outside clear True",
                             "texture: match", "texture: rows 8 to 23 covered True, others clear True, red then green True",
                             "label: match", "label: outside the clip clear True, ink inside True, colour follows True" })
                    StringAssert.Contains(line, result.output, result.ToString());
            }
        }
    }
}

namespace VornaEngine.Tests.ChildRuns
{
    [TestFixture]
    public class GUIControlsPixels
    {
        internal const string kFrameSize = "64x32";
        const int kWidth = 64, kHeight = 32;
        const int kBackground = 0x336699;
        const int MouseDown = 0, MouseUp = 1, Repaint = 7;

        static void Send(int type, float x, float y)
        {
            GUIHost.SendGUIEvent(type, x, y, 0, 0);
        }

        // One repaint with the pointer at x, y over a cleared frame.
        static void Paint(float x, float y, System.Action body)
        {
            GUIHost.ClearFrame(0.2f, 0.4f, 0.6f);
            GUIPassProbe.onGUI = p => body();
            Send(Repaint, x, y);
            GUIPassProbe.onGUI = null;
        }

        static int[] Frame()
        {
            int[] pixels = new int[kWidth * kHeight];
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    pixels[y * kWidth + x] = GUIHost.FramePixel(x, y);
            return pixels;
        }

        // Whether every pixel outside the rectangle keeps the clear colour.
        static bool ClearOutside(int[] frame, Rect inside)
        {
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    if (!inside.Contains(new Vector2(x + 0.5f, y + 0.5f)) && frame[y * kWidth + x] != kBackground)
                        return false;
            return true;
        }

        [Test]
        public void ButtonLooks()
        {
            Assert.IsTrue(GUIHost.HasFrame());
            GUIPasses.SetUp();
            GUIPasses.Add();
            Rect area = new Rect(8, 8, 48, 16);
            System.Action button = () => GUI.Button(area, "OK");

            Paint(1f, 1f, button);
            Host.Print("button normal: " + GUIHost.CompareFrame("gui-button-normal.ppm", 0));
            int[] normal = Frame();

            Paint(30f, 16f, button);
            Host.Print("button hover: " + GUIHost.CompareFrame("gui-button-hover.ppm", 0));
            int[] hover = Frame();

            // A press inside makes the button the hot control; the repaint
            // while held shows it active.
            GUIPassProbe.onGUI = p => button();
            Send(MouseDown, 30f, 16f);
            GUIPassProbe.onGUI = null;
            Paint(30f, 16f, button);
            Host.Print("button active: " + GUIHost.CompareFrame("gui-button-active.ppm", 0));
            int[] active = Frame();
            GUIPassProbe.onGUI = p => button();
            Send(MouseUp, 30f, 16f);
            GUIPassProbe.onGUI = null;

            bool apart = !Same(normal, hover) && !Same(hover, active) && !Same(normal, active);
            bool outside = ClearOutside(normal, area) && ClearOutside(hover, area) && ClearOutside(active, area);
            Host.Print("button: looks apart " + apart + ", outside clear " + outside);
            GUIPasses.TearDown();
        }

        static bool Same(int[] a, int[] b)
        {
            for (int i = 0; i < a.Length; ++i)
                if (a[i] != b[i])
                    return false;
            return true;
        }

        [Test]
        public void FittedTexture()
        {
            Assert.IsTrue(GUIHost.HasFrame());
            GUIPasses.SetUp();
            GUIPasses.Add();
            Texture2D texture = new Texture2D(2, 1, TextureFormat.RGBA32, false);
            texture.SetPixels(new[] { new Color(1f, 0f, 0f, 1f), new Color(0f, 1f, 0f, 1f) });
            texture.wrapMode = TextureWrapMode.Clamp;
            texture.Apply();
            Paint(-10f, -10f, () => GUI.DrawTexture(new Rect(0, 0, 32, 32), texture, ScaleMode.ScaleToFit));
            Host.Print("texture: " + GUIHost.CompareFrame("gui-texture-fit.ppm", 0));
            int[] frame = Frame();
            bool covered = true;
            for (int y = 8; y < 24; ++y)
                for (int x = 0; x < 32; ++x)
                    covered &= frame[y * kWidth + x] != kBackground;
            bool others = ClearOutside(frame, new Rect(0, 8, 32, 16));
            // Whatever the filtering between the two texels, the left end is
            // red and the right end green.
            bool ends = frame[16 * kWidth + 0] == 0xff0000 && frame[16 * kWidth + 31] == 0x00ff00;
            Host.Print("texture: rows 8 to 23 covered " + covered + ", others clear " + others + ", red then green " +
                       ends);
            GUIPasses.TearDown();
        }

        [Test]
        public void ClippedLabel()
        {
            Assert.IsTrue(GUIHost.HasFrame());
            GUIPasses.SetUp();
            GUIPasses.Add();
            // No font of its own: the built-in skin's, the pass's default.
            GUIStyle style = new GUIStyle();
            Rect clip = new Rect(8, 4, 24, 24);
            System.Func<Color, int[]> draw = colour => {
                style.normal.textColor = colour;
                Paint(-10f, -10f, () => {
                    GUIClip.Push(clip, Vector2.zero, Vector2.zero, false);
                    // Starts left of the clip and runs far past its right edge.
                    GUI.Label(new Rect(-4, 2, 80, 20), "WWWWWWWW", style);
                    GUIClip.Pop();
                });
                return Frame();
            };
            int[] white = draw(Color.white);
            Host.Print("label: " + GUIHost.CompareFrame("gui-label-clipped.ppm", 0));
            int[] red = draw(Color.red);
            bool clear = ClearOutside(white, clip) && ClearOutside(red, clip);
            bool ink = false, follows = true;
            for (int i = 0; i < white.Length; ++i)
            {
                if (white[i] == 0xffffff)
                {
                    ink = true;
                    // Where the white text is solid, the red text is solid red.
                    follows &= red[i] == 0xff0000;
                }
            }
            Host.Print("label: outside the clip clear " + clear + ", ink inside " + ink + ", colour follows " + follows);
            GUIPasses.TearDown();
        }
    }
}
