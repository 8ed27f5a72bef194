// A script's own GL texture name handed to a new 2D texture, on Mesa in a
// child run with --gl: a name that GL knows as a texture is adopted (the
// texture answers it as its native name and draws its texels), and any other
// number is refused with the creation's exception, leaving no texture. The
// assembly gives scripts no public constructor that takes a native texture,
// so the test calls the creation's internal call itself, as the engine's
// constructors do.
using System;
using System.Reflection;
using System.Runtime.Serialization;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class NativeTextureGlTests
    {
        [Test]
        public void OnlyANameThatGLKnowsAsATextureIsAdopted()
        {
            using (ChildRun run = new ChildRun())
            {
                ChildRun.Result result = run.Run("NativeTexture", "--gl", ChildRuns.NativeTexture.kFrameSize);
                // A --gl run ends with the leak checker's report of what
                // llvmpipe still holds, so the child's verdict is its
                // runner's count and its lines.
                foreach (string line in new[] {
                             "2 passed, 0 failed",
                             "adopted: the native name True, drawn 00c040 True",
                             "refused: a name never generated, a buffer's name, a deleted texture, " +
                                 "a number wider than 32 bits" })
                    StringAssert.Contains(line, result.output, result.ToString());
            }
        }
    }
}

namespace VornaEngine.Tests.ChildRuns
{
    [TestFixture]
    public class NativeTexture
    {
        internal const string kFrameSize = "64x64";
        const int kTexel = 0x00c040;

        // new Texture2D(4, 4, RGBA32, false) over the given native name.
        static Texture2D Adopt(long nativeName)
        {
            Texture2D wrapper = (Texture2D)FormatterServices.GetUninitializedObject(typeof(Texture2D));
            MethodInfo create =
                typeof(Texture2D).GetMethod("Internal_Create", BindingFlags.NonPublic | BindingFlags.Static);
            try
            {
                create.Invoke(null, new object[] { wrapper, 4, 4, TextureFormat.RGBA32, false, false,
                                                   new IntPtr(nativeName) });
            }
            catch (TargetInvocationException e)
            {
                throw e.InnerException;
            }
            return wrapper;
        }

        [Test]
        public void AGLTextureIsAdoptedAndDrawn()
        {
            Assert.IsTrue(GUIHost.HasFrame(), "this fixture runs with --gl");
            int name = GUIHost.MakeGLTexture(kTexel);
            Assert.IsTrue(GUIHost.IsGLTexture(name));
            Texture2D texture = Adopt(name);
            Assert.AreEqual(4, texture.width);
            bool same = texture.GetNativeTextureID() == name;

            GUIPasses.SetUp();
            GUIPasses.Add();
            GUIHost.ClearFrame(1f, 0f, 1f);
            GUIPassProbe.onGUI = p => GUI.DrawTexture(new Rect(16, 16, 32, 32), texture);
            GUIHost.RepaintGUI();
            GUIPassProbe.onGUI = null;
            GUIPasses.TearDown();
            int inside = GUIHost.FramePixel(32, 32), outside = GUIHost.FramePixel(4, 4);
            Host.Print("adopted: the native name " + same + ", drawn " + inside.ToString("x6") + " " +
                       (inside == kTexel && outside == 0xff00ff));
            Assert.IsTrue(same, "GetNativeTextureID " + texture.GetNativeTextureID() + ", not " + name);
            Assert.AreEqual(kTexel.ToString("x6"), inside.ToString("x6"));
            Assert.AreEqual(0xff00ff, outside);
        }

        [Test]
        public void AnyOtherNumberIsRefused()
        {
            Assert.IsTrue(GUIHost.HasFrame(), "this fixture runs with --gl");
            int texture = GUIHost.MakeGLTexture(kTexel);
            int deleted = GUIHost.MakeGLTexture(kTexel);
            GUIHost.DeleteGLTexture(deleted);
            Assert.IsFalse(GUIHost.IsGLTexture(deleted));
            int buffer = GUIHost.MakeGLBuffer();
            object[][] cases = {
                new object[] { "a name never generated", (long)texture + 1000 },
                new object[] { "a buffer's name", (long)buffer },
                new object[] { "a deleted texture", (long)deleted },
                new object[] { "a number wider than 32 bits", ((long)1 << 32) + texture },
            };
            string refused = "";
            foreach (object[] c in cases)
            {
                int before = new Texture2D(2, 2).GetInstanceId();
                Host.ClearLog();
                try
                {
                    Adopt((long)c[1]);
                    Assert.Fail(c[0] + " was adopted");
                }
                catch (VornaException e)
                {
                    Assert.AreEqual("Failed to create texture because of invalid parameters.", e.Message, (string)c[0]);
                }
                // The refused texture took the next run-time id and gave it back.
                Assert.IsFalse(Host.IsAlive(before - 2), c[0] + " left a texture");
                Assert.AreEqual(0, Host.LogCount(), c[0] + " logged");
                refused += (refused.Length > 0 ? ", " : "") + c[0];
            }
            Host.Print("refused: " + refused);
        }
    }
}
