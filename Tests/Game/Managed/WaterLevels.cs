// The game's water in its levels, with cameras that cull and draw the scene:
// the Flight level's sea renders one reflection and one refraction per frame
// into its 256 x 256 textures, the Vehicle level's lake one mirrored view at
// half the screen (on a 256 x 256 Mesa frame). Run by its own CTest entry
// over the levels' data folder.
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    using Water;

    [TestFixture]
    public class WaterLevelsTests
    {
        [Test]
        public void TheSeaRendersTwoAuxiliaryViewsAFrame()
        {
            Application.LoadLevel("Flight");
            Host.FinishLevelLoads();
            Host.RunFrames(5);
            var water = (WaterReflectionRefraction)VornaEngine.Object.FindObjectOfType(typeof(WaterReflectionRefraction));
            Assert.IsNotNull(water, "the sea");
            var reflections = WaterScene.Field<Dictionary<Camera, Camera>>(water, "reflectionCameras");
            var refractions = WaterScene.Field<Dictionary<Camera, Camera>>(water, "refractionCameras");
            Assert.AreEqual(1, reflections.Count, "one camera draws the sea");
            Assert.AreEqual(1, refractions.Count);
            StringAssert.StartsWith("256x256 ", TextureHost.DescribeRenderTexture(water.reflectionTexture));
            StringAssert.StartsWith("256x256 ", TextureHost.DescribeRenderTexture(water.refractionTexture));
            var counters = new List<RenderCounter>();
            foreach (Camera auxiliary in new[] { new List<Camera>(reflections.Values)[0], new List<Camera>(refractions.Values)[0] })
                counters.Add((RenderCounter)Host.AddScript(auxiliary.gameObject, typeof(RenderCounter)));
            Host.RunFrames(3);
            foreach (RenderCounter counter in counters)
                Assert.AreEqual(3, counter.renders, counter.gameObject.name + ": once a frame");
        }

        [Test]
        public void TheLakeRendersOneMirroredViewAFrameAtHalfTheScreen()
        {
            Assert.AreEqual(256f, Screen.width);
            Application.LoadLevel("Vehicle");
            Host.FinishLevelLoads();
            Host.RunFrames(5);
            var mirror = (MirrorReflectionRenderer)VornaEngine.Object.FindObjectOfType(typeof(MirrorReflectionRenderer));
            Assert.IsNotNull(mirror, "the lake");
            Assert.IsNotNull(mirror.reflectionCamera, "the tiles were drawn");
            Camera main = Camera.main;
            string half = (int)(main.pixelWidth * 0.5f) + "x" + (int)(main.pixelHeight * 0.5f) + " ";
            StringAssert.StartsWith(half, TextureHost.DescribeRenderTexture(mirror.reflectionCamera.targetTexture));
            var counter = (RenderCounter)Host.AddScript(mirror.reflectionCamera.gameObject, typeof(RenderCounter));
            Host.RunFrames(3);
            Assert.AreEqual(3, counter.renders, "four tiles, one view a frame");
        }
    }
}
