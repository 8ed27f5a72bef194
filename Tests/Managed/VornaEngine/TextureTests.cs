// Textures as scripts make them: refused sizes and formats, pixels written
// per mip level, the readable rule, the fixed size, render-texture settings,
// and textures a material shows.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class TextureTests
    {
        const string kInvalid = "Failed to create texture because of invalid parameters.";

        [SetUp]
        public void ClearLog() { Host.ClearLog(); }

        static List<string> Logged()
        {
            List<string> logged = new List<string>();
            for (int i = 0; i < Host.LogCount(); ++i)
                logged.Add(Host.LogText(i));
            return logged;
        }

        [TestCase(10001, 4, TextureFormat.ARGB32, "Texture has out of range width / height")]
        [TestCase(-1, 4, TextureFormat.ARGB32, "Texture has out of range width / height")]
        [TestCase(4, 10001, TextureFormat.ARGB32, "Texture has out of range width / height")]
        [TestCase(4, 4, (TextureFormat)99, "TextureFormat is invalid!")]
        public void InvalidParametersRaiseAndLeaveNoObject(int width, int height, TextureFormat format, string logged)
        {
            int before = new Texture2D(2, 2).GetInstanceId();
            Host.ClearLog();
            VornaException raised = Assert.Throws<VornaException>(() => new Texture2D(width, height, format, false));
            Assert.AreEqual(kInvalid, raised.Message);
            CollectionAssert.AreEqual(new[] { logged }, Logged());
            // The failed texture took the next run-time id and gave it back.
            Assert.IsFalse(Host.IsAlive(before - 2));
            Assert.AreEqual(before - 4, new Texture2D(2, 2).GetInstanceId());
        }

        [Test]
        public void PixelsGoToTheLevelsSize()
        {
            Texture2D texture = new Texture2D(5, 3);
            Assert.AreEqual(5, texture.width);
            Assert.AreEqual(3, texture.height);
            // Exactly enough colours for 5 x 3, then for 1 x 1 at level 2: a
            // block of any other size would log its array text.
            texture.SetPixels(new Color[15]);
            texture.SetPixels(new Color[1], 2);
            CollectionAssert.IsEmpty(Logged());
            texture.SetPixels(new Color[14]);
            CollectionAssert.AreEqual(new[] { "Array size must be at least width*height" }, Logged());

            // Level 33 shifts by 1 (33 modulo 32): a 2 x 1 block, then the
            // level itself is refused.
            Host.ClearLog();
            texture.SetPixels(new Color[2], 33);
            CollectionAssert.AreEqual(new[] { "Invalid mip level" }, Logged());

            // A huge block with one colour: refused before anything is read.
            Host.ClearLog();
            texture.SetPixels(0, 0, 65536, 65536, new Color[1], 0);
            CollectionAssert.AreEqual(new[] { "Array size must be at least width*height" }, Logged());
            Host.ClearLog();
            texture.SetPixels(0, 0, 1, 1, null, 0);
            CollectionAssert.AreEqual(new[] { "Array size must be at least width*height" }, Logged());
        }

        [Test]
        public void ATextureMadeUnreadableRaisesNamingIt()
        {
            Texture2D texture = new Texture2D(4, 4);
            texture.name = "sealed";
            texture.SetPixels(new Color[16]);
            texture.Apply(false, true);
            string expected = "Texture 'sealed' is not readable, the texture memory can not be accessed from scripts. "
                              + "You can make the texture readable in the Texture Import Settings.";
            Assert.AreEqual(expected, Assert.Throws<VornaException>(() => texture.SetPixels(new Color[16])).Message);
            Assert.AreEqual(expected, Assert.Throws<VornaException>(() => texture.Apply()).Message);
        }

        [Test]
        public void TheSizeIsNotSettable()
        {
            Texture2D texture = new Texture2D(4, 4);
            Exception raised = Assert.Throws<Exception>(() => texture.width = 3);
            Assert.AreEqual(typeof(Exception), raised.GetType());
            Assert.AreEqual(Texture.kSizeNotSettable, raised.Message);
            Assert.AreEqual(typeof(Exception), Assert.Throws<Exception>(() => texture.height = 3).GetType());
            Assert.AreEqual(4, texture.width);
        }

        [Test]
        public void RenderTexturesTakeTheirSizeDepthAndFormat()
        {
            RenderTexture square = new RenderTexture(256, 256, 16);
            Assert.AreEqual(256, square.width);
            Assert.AreEqual(256, square.height);
            RenderTexture wide = new RenderTexture(300, 200, 24);
            Assert.AreEqual(300, wide.width);
            Assert.AreEqual(200, wide.height);
            wide.width = 64;
            Assert.AreEqual(64, wide.width, "settable before the surfaces exist");
            wide.isPowerOfTwo = true;
            CollectionAssert.IsEmpty(Logged());
        }

        // Every instance member of these classes raises the runtime's
        // NullReferenceException for a null receiver before native code runs,
        // and the handler's empty one for a destroyed object.
        static readonly KeyValuePair<string, Action<Texture2D, RenderTexture, Mesh>>[] s_Receivers =
        {
            Row("Texture.width", (t, r, m) => { int w = t.width; }),
            Row("Texture.wrapMode", (t, r, m) => { t.wrapMode = TextureWrapMode.Clamp; }),
            Row("Texture.GetNativeTextureID", (t, r, m) => t.GetNativeTextureID()),
            Row("Texture2D.SetPixels", (t, r, m) => t.SetPixels(0, 0, 1, 1, new Color[1], 0)),
            Row("Texture2D.Apply", (t, r, m) => t.Apply(false, false)),
            Row("RenderTexture.width", (t, r, m) => { r.width = 2; }),
            Row("RenderTexture.depth", (t, r, m) => { r.depth = 16; }),
            Row("RenderTexture.isPowerOfTwo", (t, r, m) => { r.isPowerOfTwo = true; }),
            Row("RenderTexture.format", (t, r, m) => { r.format = RenderTextureFormat.Default; }),
            Row("Mesh.vertices", (t, r, m) => { Vector3[] v = m.vertices; }),
            Row("Mesh.bounds", (t, r, m) => { Bounds b = m.bounds; }),
            Row("Mesh.GetTopology", (t, r, m) => m.GetTopology(0)),
            Row("Mesh.CombineMeshes", (t, r, m) => m.CombineMeshes(new CombineInstance[0])),
            Row("Mesh.UploadMeshData", (t, r, m) => m.UploadMeshData(false)),
            Row("Mesh.GetBlendShapeName", (t, r, m) => m.GetBlendShapeName(0)),
        };

        static KeyValuePair<string, Action<Texture2D, RenderTexture, Mesh>> Row(string name, Action<Texture2D, RenderTexture, Mesh> use)
        {
            return new KeyValuePair<string, Action<Texture2D, RenderTexture, Mesh>>(name, use);
        }

        [Test]
        public void NullAndDestroyedReceiversRaise()
        {
            foreach (KeyValuePair<string, Action<Texture2D, RenderTexture, Mesh>> row in s_Receivers)
            {
                NullReferenceException none = Assert.Throws<NullReferenceException>(() => row.Value(null, null, null), row.Key);
                Assert.AreNotEqual("", none.Message, row.Key + ": the runtime's own exception");
            }
            Texture2D texture = new Texture2D(2, 2);
            RenderTexture target = new RenderTexture(4, 4, 0);
            Mesh mesh = new Mesh();
            Object.DestroyImmediate(texture);
            Object.DestroyImmediate(target);
            Object.DestroyImmediate(mesh);
            foreach (KeyValuePair<string, Action<Texture2D, RenderTexture, Mesh>> row in s_Receivers)
            {
                NullReferenceException gone = Assert.Throws<NullReferenceException>(() => row.Value(texture, target, mesh), row.Key);
                Assert.AreEqual("", gone.Message, row.Key + ": the handler's empty exception");
            }
        }

        [Test]
        public void ADefaultProfileShowsA32By32Texture()
        {
            SocialPlatforms.UserProfileRecord profile = new SocialPlatforms.UserProfileRecord();
            Texture2D image = profile.image;
            Assert.IsNotNull(image);
            Assert.AreEqual(32, image.width);
            Assert.AreEqual(32, image.height);
        }
    }
}
