// The managed GUI's controls on Mesa, each in a real frame of a child run
// with --gl, against small expected images: a three-button toolbar of the
// built-in skin with the middle button selected, and a scroll view with
// both bars over a larger area of labels. Beside the image, the frame's
// pixels are checked for what the controls must show whatever the skin's
// pictures are.
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIPixelsGlTests
    {
        [Test]
        public void AToolbarAndAScrollViewDrawAsExpected()
        {
            using (ChildRun run = new ChildRun())
            {
                ChildRun.Result result = run.Run("GUIPixels", "--gl", ChildRuns.GUIPixels.kFrameSize);
                // FIXME: a --gl run ends with the leak checker's report of
                // what the OpenGL ES device and Mesa still hold after the
                // engine's clean-up, and so with status 134; the child's own
                // verdict is its runner's count.
                foreach (string line in new[] {
                             "2 passed, 0 failed",
                             "toolbar: match", "toolbar: ends alike True, selected apart True",
                             "scroll view: match", "scroll view: outside clear True, bars drawn True, scrolled True" })
                    StringAssert.Contains(line, result.output, result.ToString());
            }
        }
    }
}

namespace VornaEngine.Tests.ChildRuns
{
    [TestFixture]
    public class GUIPixels
    {
        internal const string kFrameSize = "160x96";
        const int kBackground = 0x336699;

        static void Draw(System.Action body)
        {
            GUIHost.ClearFrame(0.2f, 0.4f, 0.6f);
            GUIPassProbe.onGUI = p => body();
            GUIHost.SendGUIEvent(7, 900f, 900f, 0, 0);
            GUIPassProbe.onGUI = null;
        }

        [Test]
        public void Toolbar()
        {
            Assert.IsTrue(GUIHost.HasFrame());
            GUIPasses.SetUp();
            GUIPasses.Add();
            Draw(() => GUI.Toolbar(new Rect(8, 12, 144, 24), 1, new[] { "One", "Two", "Six" }));
            Host.Print("toolbar: " + GUIHost.CompareFrame("gui-toolbar.ppm", 2));
            // The buttons start at x 8, 57 and 107: ten pixels into each,
            // in its top border, above its text.
            int first = GUIHost.FramePixel(18, 14), middle = GUIHost.FramePixel(67, 14),
                last = GUIHost.FramePixel(117, 14);
            Host.Print("toolbar: ends alike " + (first == last && first != kBackground) + ", selected apart " +
                       (middle != first && middle != kBackground));
            GUIPasses.TearDown();
        }

        [Test]
        public void ScrollView()
        {
            Assert.IsTrue(GUIHost.HasFrame());
            GUIPasses.SetUp();
            GUIPasses.Add();
            Rect view = new Rect(8, 8, 112, 80);
            Draw(() => {
                GUI.BeginScrollView(view, new Vector2(30, 20), new Rect(0, 0, 240, 200));
                GUI.Box(new Rect(0, 0, 240, 200), "");
                GUI.Label(new Rect(34, 24, 100, 20), "Radar");
                GUI.Label(new Rect(34, 50, 100, 20), "Fuel 73");
                GUI.Label(new Rect(150, 150, 80, 20), "Far");
                GUI.EndScrollView();
            });
            Host.Print("scroll view: " + GUIHost.CompareFrame("gui-scrollview.ppm", 2));
            // Outside the view the frame is as cleared; the bars lie along
            // its right and bottom edges; the box's corner is scrolled away.
            bool outsideClear = GUIHost.FramePixel(4, 4) == kBackground && GUIHost.FramePixel(130, 50) == kBackground;
            bool barsDrawn = GUIHost.FramePixel(114, 40) != kBackground && GUIHost.FramePixel(50, 82) != kBackground;
            bool scrolled = GUIHost.FramePixel(9, 9) == GUIHost.FramePixel(60, 66);
            Host.Print("scroll view: outside clear " + outsideClear + ", bars drawn " + barsDrawn + ", scrolled " +
                       scrolled);
            GUIPasses.TearDown();
        }
    }
}
