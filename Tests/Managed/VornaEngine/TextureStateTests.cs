// What the texture, mesh and skinned-renderer handlers leave in the engine
// objects: the 2D texture's creation parameters, a render texture's depth,
// format, sRGB and script flags and the refusals once its surfaces exist,
// meshes that engine code makes, and the bones per vertex that a script's
// skin quality gives.
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class TextureStateTests
    {
        [SetUp]
        public void ClearLog() { Host.ClearLog(); }

        static List<string> Logged()
        {
            List<string> logged = new List<string>();
            for (int i = 0; i < Host.LogCount(); ++i)
                logged.Add(Host.LogText(i));
            return logged;
        }

        // The other side of the rule: in a linear project a new render
        // texture reads and writes sRGB.
        [Test]
        public void InALinearProjectANewRenderTextureIsSRGB()
        {
            Assert.IsTrue(TextureHost.UseLinearColorSpace(true));
            try
            {
                Assert.AreEqual((int)ColorSpace.Linear, QualitySettings.activeColorSpace);
                StringAssert.EndsWith("srgb=1 script=1", TextureHost.DescribeRenderTexture(new RenderTexture(64, 64, 16)));
            }
            finally
            {
                TextureHost.UseLinearColorSpace(false);
            }
            StringAssert.EndsWith("srgb=0 script=1", TextureHost.DescribeRenderTexture(new RenderTexture(64, 64, 16)));
            CollectionAssert.IsEmpty(Logged());
        }

        [Test]
        public void TheTwoConstructorsAskForTheirFormatAndMipMaps()
        {
            Assert.AreEqual("format=5 mips=1 colorSpace=1 readable=1", TextureHost.DescribeTexture(new Texture2D(4, 4)));
            Assert.AreEqual("format=4 mips=0 colorSpace=1 readable=1",
                            TextureHost.DescribeTexture(new Texture2D(4, 4, TextureFormat.RGBA32, false)));
            Texture2D applied = new Texture2D(4, 4);
            applied.Apply(false, true);
            StringAssert.EndsWith("readable=0", TextureHost.DescribeTexture(applied));
        }

        [TestCase(256, 256, 16, 1)]
        [TestCase(300, 200, 24, 2)]
        [TestCase(64, 64, 0, 0)]
        [TestCase(64, 64, -5, 0)]
        [TestCase(64, 64, 1, 1)]
        [TestCase(64, 64, 17, 2)]
        public void ARenderTextureTakesItsDepthFromTheBits(int width, int height, int depth, int format)
        {
            RenderTexture texture = new RenderTexture(width, height, depth);
            string described = TextureHost.DescribeRenderTexture(texture);
            StringAssert.StartsWith(width + "x" + height + " depth=" + format + " ", described);
            // The default colour format, no sRGB in a gamma project, and the
            // script's flag kept through Reset.
            string[] parts = described.Split(' ');
            Assert.AreEqual(parts[3].Substring("default=".Length), parts[2].Substring("format=".Length), described);
            StringAssert.EndsWith("srgb=0 script=1", described);
            CollectionAssert.IsEmpty(Logged());
        }

        [Test]
        public void AMeshFromCodeIsRegisteredWithoutAWrapper()
        {
            int id = TextureHost.MeshFromCode(4);
            Assert.Less(id, 0);
            Assert.AreEqual(0, id % 2);
            Assert.IsTrue(Host.IsAlive(id));
            Assert.IsFalse(TextureHost.HasWrapper(id));
            TextureHost.DestroyObject(id);
            Assert.IsFalse(Host.IsAlive(id));
        }

        [TestCase(0, 0)]
        [TestCase(1, 1)]
        [TestCase(2, 2)]
        [TestCase(4, 4)]
        [TestCase(3, 4)]
        [TestCase(-1, 4)]
        [TestCase(99, 4)]
        public void AQualityTheKernelsLackSkinsWithFourBones(int quality, int bones)
        {
            GameObject holder = Host.NewGameObject("skin");
            SkinnedMeshRenderer skin = holder.AddComponent<SkinnedMeshRenderer>();
            skin.quality = (SkinQuality)quality;
            Assert.AreEqual(quality, (int)skin.quality, "stored unchanged");
            if (quality != 0)
                Assert.AreEqual(bones, TextureHost.BonesPerVertex(skin));
            else
                Assert.Greater(TextureHost.BonesPerVertex(skin), 0, "the quality level's count");
            Object.DestroyImmediate(holder);
        }
    }
}
