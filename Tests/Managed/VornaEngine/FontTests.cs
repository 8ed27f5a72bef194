// A dynamic font's texture rebuilds, as scripts see them: the listeners of
// Font.textureRebuildCallback are called once per outermost rebuild, also
// when the flush of the text meshes makes another font rebuild inside it.
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class FontTests
    {
        [TearDown]
        public void StopNesting()
        {
            FontHost.NestRebuilds(null);
        }

        [Test]
        public void ANestedRebuildCallsTheOuterFontsListenersOnce()
        {
            Font outer = FontHost.MakeDynamicFont();
            Font inner = FontHost.MakeDynamicFont();
            Assert.IsNotNull(outer);
            Assert.IsNotNull(inner);
            int outerCalls = 0;
            int innerCalls = 0;
            Font.FontTextureRebuildCallback outerListener = () => outerCalls++;
            outer.textureRebuildCallback += outerListener;
            inner.textureRebuildCallback += () => innerCalls++;

            // Both textures full; the next frame uses none of their glyphs.
            Assert.IsTrue(FontHost.CacheText(outer, "abcd", 16));
            Assert.IsTrue(FontHost.CacheText(inner, "abcd", 16));
            Assert.AreEqual(0, outerCalls, "four glyphs fit without a rebuild");
            Host.RunFrames(1);

            FontHost.NestRebuilds(inner);
            Assert.IsTrue(FontHost.CacheText(outer, "e", 16));
            Assert.AreEqual(2, FontHost.Flushes(), "the outer and the nested rebuild flush");
            Assert.AreEqual(1, outerCalls);
            Assert.AreEqual(0, innerCalls, "the nested rebuild does not notify");

            // Without nesting, a rebuild calls its font's listeners once; a
            // removed listener is not called.
            FontHost.NestRebuilds(null);
            Host.RunFrames(1);
            Assert.IsTrue(FontHost.CacheText(inner, "fghi", 16));
            Assert.AreEqual(1, innerCalls);
            int others = 0;
            outer.textureRebuildCallback += () => others++;
            outer.textureRebuildCallback -= outerListener;
            Host.RunFrames(1);
            Assert.IsTrue(FontHost.CacheText(outer, "fghi", 16));
            Assert.AreEqual(1, outerCalls);
            Assert.AreEqual(1, others);
        }
    }
}
