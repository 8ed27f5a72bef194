// Fonts as scripts see them: creation, material, name lists, the glyph
// table, glyph queries of a dynamic font, and its texture rebuilds: the
// listeners of Font.textureRebuildCallback are called once per outermost
// rebuild, also when the flush of the text meshes makes another font
// rebuild inside it.
using System;
using System.Reflection;
using System.Runtime.InteropServices;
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

        static CharacterInfo Glyph(int index, float x, int size, FontStyle style, bool flipped)
        {
            CharacterInfo info = new CharacterInfo();
            info.index = index;
            info.uv = new Rect(x, 0.25f, 0.125f, 0.5f);
            info.vert = new Rect(1, -2, 8 + x, -12);
            info.width = 9.5f + x;
            info.size = size;
            info.style = style;
            info.flipped = flipped;
            return info;
        }

        [Test]
        public void ANewFontHasTheGivenNameAndAMaterialReference()
        {
            Font plain = new Font();
            Font named = new Font("Mono");
            Assert.AreEqual("", plain.name);
            Assert.AreEqual("Mono", named.name);
            Assert.AreNotEqual(plain.GetInstanceId(), named.GetInstanceId());
            Assert.IsNull(plain.material);
            GameObject holder = Host.NewGameObject("material");
            Material material = (holder.AddComponent("MeshRenderer") as Renderer).material;
            plain.material = material;
            Assert.AreSame(material, plain.material);
            plain.material = null;
            Assert.IsNull(plain.material);
            // The reference keeps the id: a destroyed material reads as none.
            plain.material = material;
            Object.DestroyImmediate(material);
            Assert.IsNull(plain.material);
            Object.DestroyImmediate(holder);
            Object.DestroyImmediate(plain);
            Object.DestroyImmediate(named);
        }

        [Test]
        public void FontNamesStoreNullAsEmpty()
        {
            Font font = FontHost.MakeDynamicFont();
            font.fontNames = new[] { "Liberation Sans", null, "Ünïcode" };
            Assert.AreEqual(new[] { "Liberation Sans", "", "Ünïcode" }, font.fontNames);
            font.fontNames = null;
            Assert.AreEqual(0, RenderHost.FontNameCount(font));
            Assert.AreEqual(new string[0], font.fontNames);
            Object.DestroyImmediate(font);
        }

        [Test]
        public void TheGlyphTableRoundTripsAndUnplacedRecordsTakeTheirPosition()
        {
            Font font = new Font("table");
            CharacterInfo[] table = {
                Glyph(65, 0, 0, FontStyle.Normal, false),
                Glyph(-1, 0.5f, 0, FontStyle.Normal, true),
                Glyph(300, 0.25f, 24, FontStyle.BoldAndItalic, true),
            };
            font.characterInfo = table;
            CharacterInfo[] back = font.characterInfo;
            Assert.AreEqual(3, back.Length);
            table[1].index = 1;
            for (int i = 0; i < table.Length; ++i)
            {
                Assert.AreEqual(table[i], back[i], "record " + i);
                Assert.AreEqual(0, RenderHost.LastUsedFrame(font, i), "a new record was never used");
            }
            font.characterInfo = null;
            Assert.AreEqual(0, font.characterInfo.Length);
            Object.DestroyImmediate(font);
        }

        // The flipped byte of a record as it lies in memory.
        [StructLayout(LayoutKind.Explicit)]
        struct FlippedByte
        {
            [FieldOffset(0)] public CharacterInfo info;
            [FieldOffset(48)] public byte flipped;
        }

        [Test]
        public void OnlyBitZeroOfFlippedCrosses()
        {
            Font font = new Font("flips");
            var cases = new[] { new { given = (byte)1, back = (byte)1 }, new { given = (byte)2, back = (byte)0 },
                                new { given = (byte)3, back = (byte)1 }, new { given = (byte)0xFE, back = (byte)0 } };
            foreach (var c in cases)
            {
                FlippedByte record = new FlippedByte();
                record.info = Glyph(70, 0, 0, FontStyle.Normal, false);
                record.flipped = c.given;
                font.characterInfo = new[] { record.info };
                FlippedByte read = new FlippedByte();
                read.info = font.characterInfo[0];
                Assert.AreEqual(c.back, read.flipped, "flipped byte " + c.given);
            }
            Object.DestroyImmediate(font);
        }

        [Test]
        public void GlyphQueriesAnswerForWhatIsInTheTexture()
        {
            Font font = FontHost.MakeDynamicFont();
            CharacterInfo before = Glyph(77, 0.75f, 5, FontStyle.Italic, true);
            CharacterInfo info = before;
            Assert.IsFalse(font.GetCharacterInfo('a', out info, 16, FontStyle.Normal), "not requested yet");
            Assert.AreEqual(before, info, "the caller's value stays as it was");

            font.RequestCharactersInTexture("ab", 16, FontStyle.Normal);
            Assert.IsTrue(font.GetCharacterInfo('a', out info, 16, FontStyle.Normal));
            Assert.AreEqual((int)'a', info.index);
            Assert.AreEqual(16, info.size);
            Assert.AreEqual(FontStyle.Normal, info.style);
            Assert.AreEqual(RenderHost.CharacterWidth(font, 'a', 16, 0), info.width);
            Assert.Greater(info.width, 0.0f);
            Assert.AreNotEqual(0.0f, info.uv.width, "placed in the texture");
            Assert.IsTrue(font.GetCharacterInfo('b', out info, 16));
            Assert.AreEqual((int)'b', info.index);

            // The short forms ask for size 0 (the font's own) and style 0.
            font.RequestCharactersInTexture("c");
            Assert.IsTrue(font.GetCharacterInfo('c', out info));
            Assert.AreEqual(0, info.size);
            Assert.AreEqual(FontStyle.Normal, info.style);
            Assert.AreEqual(RenderHost.CharacterWidth(font, 'c', 0, 0), info.width);
            font.RequestCharactersInTexture("d", 16);
            Assert.IsTrue(font.GetCharacterInfo('d', out info, 16, FontStyle.Normal));
            Assert.IsTrue(font.HasCharacter('a'));
            Object.DestroyImmediate(font);
        }

        [Test]
        public void ALoneSurrogateIsReplacedNotReadPast()
        {
            Font font = FontHost.MakeDynamicFont();
            font.RequestCharactersInTexture("\uD800", 16, FontStyle.Normal);
            font.RequestCharactersInTexture("x\uDC00", 16, FontStyle.Normal);
            CharacterInfo info;
            Assert.IsTrue(font.GetCharacterInfo('x', out info, 16, FontStyle.Normal));
            Object.DestroyImmediate(font);
        }

        [Test]
        public void AFontWithoutAListenerIgnoresTheRebuildCall()
        {
            Font font = new Font();
            MethodInfo invoke = typeof(Font).GetMethod("InvokeFontTextureRebuildCallback_Internal",
                                                        BindingFlags.Instance | BindingFlags.NonPublic);
            Assert.IsNotNull(invoke);
            invoke.Invoke(font, null);
            int calls = 0;
            font.textureRebuildCallback += () => calls++;
            invoke.Invoke(font, null);
            Assert.AreEqual(1, calls);
            Object.DestroyImmediate(font);
        }

        [Test]
        public void ADestroyedFontRaisesTheEmptyNullReference()
        {
            Font font = new Font("gone");
            Font dead = font;
            Object.DestroyImmediate(font);
            CharacterInfo info;
            var calls = new Action[] {
                () => { Material m = dead.material; },
                () => dead.fontNames = null,
                () => dead.characterInfo = new CharacterInfo[1],
                () => dead.RequestCharactersInTexture("a"),
                () => dead.GetCharacterInfo('a', out info),
                () => dead.HasCharacter('a'),
            };
            for (int i = 0; i < calls.Length; ++i)
                Assert.AreEqual("", Assert.Throws<NullReferenceException>(() => calls[i](), "call " + i).Message);
        }
    }
}
