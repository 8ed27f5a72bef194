// The camera fade in pixels of a 256 x 256 Mesa frame (its own CTest entry,
// Game.TweenFadeGlTests): a camera clears to white and its GUI layer draws
// the fade overlay above the scene.
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class TweenFadeGlTests
    {
        const int kSize = 256, kWhite = 0xffffff, kBlack = 0x000000;
        GameObject eye;

        [SetUp]
        public void SetUp()
        {
            RenderHost.SetWindowSize(kSize, kSize);
            RenderHost.InstallImageServices();
            GUIHost.UseDemoBuiltinResources();
            TweenComponent.activeTweens.Clear();
            TweenComponent.cameraFade = null;
            eye = Host.NewGameObject("Eye");
            var camera = (Camera)eye.AddComponent(typeof(Camera));
            camera.clearFlags = CameraClearFlags.SolidColor;
            camera.backgroundColor = Color.white;
            eye.AddComponent(typeof(GUILayer));
            Host.RunFrames(1);
            Host.ClearLog();
        }

        [TearDown]
        public void TearDown()
        {
            TweenComponent.StopAll();
            TweenComponent.activeTweens.Clear();
            if (TweenComponent.cameraFade)
                Object.DestroyImmediate(TweenComponent.cameraFade);
            TweenComponent.cameraFade = null;
            Object.DestroyImmediate(eye);
            Host.RunFrames(1);
        }

        static void EveryPixelIs(int expected, string what)
        {
            RenderHost.RenderCameras();
            for (int y = 0; y < kSize; y += 15)
                for (int x = 0; x < kSize; x += 15)
                    Assert.AreEqual(expected, GUIHost.FramePixel(x, y), what + " at " + x + ", " + y);
            Assert.AreEqual(expected, GUIHost.FramePixel(kSize - 1, kSize - 1), what + " in the last corner");
        }

        [Test]
        public void TheScreenFadesToBlack()
        {
            Assert.IsTrue(GUIHost.HasFrame());
            GameObject overlay = TweenComponent.AddFadeOverlay();
            Host.RunFrames(1);
            EveryPixelIs(kWhite, "the scene under a transparent overlay");

            TweenComponent.FadeCameraTo(1f, 0.5f);
            Host.RunFrames(1);
            EveryPixelIs(kWhite, "the scene as the fade starts");
            for (int i = 0; i < 60 && TweenComponent.CountOn(overlay) > 0; ++i)
                Host.RunFrames(1);
            Assert.AreEqual(0, TweenComponent.CountOn(overlay), "the fade is over");
            Assert.AreEqual(1f, overlay.guiTexture.color.a);
            Host.RunFrames(1);
            EveryPixelIs(kBlack, "faded out");
        }
    }
}
