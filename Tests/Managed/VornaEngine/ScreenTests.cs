// Screen, quality and system queries, gizmos and the GL switch from scripts
// in the running player on the Null device; the device's side of the
// backface switch is the binding tests' business.
using System;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class ScreenTests
    {
        [Test]
        public void TheScreenSizeIsTheScreenManagersAndNoCursorIsLocked()
        {
            int width, height;
            Host.ScreenManagerSize(out width, out height);
            Assert.Greater(width, 0);
            Assert.AreEqual(width, Screen.width);
            Assert.AreEqual(height, Screen.height);
            // A touch screen has no cursor: its manager keeps none locked.
            Screen.lockCursor = true;
            Assert.IsFalse(Screen.lockCursor);
            Screen.lockCursor = false;
            Assert.IsFalse(Screen.lockCursor);
            Assert.AreEqual(0, Host.LogCount());
        }

        [Test]
        public void ThePixelLightCountStaysAsSetUntilSetAgain()
        {
            int before = QualitySettings.pixelLightCount;
            try
            {
                QualitySettings.pixelLightCount = 0;
                Assert.AreEqual(0, QualitySettings.pixelLightCount);
                Host.RunFrames(1);
                Assert.AreEqual(0, QualitySettings.pixelLightCount);
                QualitySettings.pixelLightCount = 3;
                Assert.AreEqual(3, QualitySettings.pixelLightCount);
            }
            finally
            {
                QualitySettings.pixelLightCount = before;
            }
        }

        [Test]
        public void TheNullDeviceWorksInGammaAndWithoutRenderTexturesSupportsNoFormat()
        {
            Assert.AreEqual((int)ColorSpace.Gamma, QualitySettings.activeColorSpace);
            if (SystemInfo.supportsRenderTextures)
                Assert.Ignore("this device renders into textures");
            foreach (RenderTextureFormat format in Enum.GetValues(typeof(RenderTextureFormat)))
                Assert.IsFalse(SystemInfo.SupportsRenderTextureFormat(format), format.ToString());
            Assert.IsFalse(SystemInfo.SupportsRenderTextureFormat((RenderTextureFormat)99));
        }

        [Test]
        public void GizmosAndTheBackfaceSwitchDoNothingVisible()
        {
            Gizmos.color = new Color(1, 0, 0, 1);
            Gizmos.matrix = Matrix4x4.identity;
            Gizmos.DrawLine(new Vector3(0, 0, 0), new Vector3(1, 1, 1));
            Gizmos.DrawSphere(new Vector3(0, 0, 0), 2.0F);
            Gizmos.DrawCube(new Vector3(0, 0, 0), new Vector3(1, 2, 3));
            GL.SetRevertBackfacing(true);
            GL.SetRevertBackfacing(false);
            Assert.IsNotNull(new Graphics(), "a drawing class that holds nothing yet");
            Host.RunFrames(1);
            Assert.AreEqual(0, Host.LogCount());
        }
    }
}
