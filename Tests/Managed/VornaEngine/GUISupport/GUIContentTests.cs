// What a GUI control shows: its constructors, the shared temporaries that
// controls wrap plain strings and textures in, and the content hash.
using System;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIContentTests
    {
        [Test]
        public void ConstructorsFillTextImageAndTooltip()
        {
            GUIContent empty = new GUIContent();
            Assert.AreEqual("", empty.text);
            Assert.AreEqual("", empty.tooltip);
            Assert.IsNull(empty.image);

            GUIContent text = new GUIContent("Fire");
            Assert.AreEqual("Fire", text.text);
            Assert.AreEqual("", text.tooltip);

            text.tooltip = "Launch a rocket";
            GUIContent copy = new GUIContent(text);
            Assert.AreEqual("Fire", copy.text);
            Assert.AreEqual("Launch a rocket", copy.tooltip);
            copy.text = "Hold";
            Assert.AreEqual("Fire", text.text, "a copy, not a view");

            Assert.AreEqual("", GUIContent.none.text);
            Assert.AreSame(GUIContent.none, GUIContent.none);
        }

        [Test]
        public void TwoTextTemporariesAreOneObjectHoldingTheSecondText()
        {
            GUIContent first = GUIContent.Temp("first");
            GUIContent second = GUIContent.Temp("second");
            Assert.AreSame(first, second);
            Assert.AreEqual("second", first.text);
            Assert.AreNotSame(first, GUIContent.none);
            Assert.AreNotSame(first, GUIContent.Temp("both", (Texture)null));
            Assert.AreNotSame(first, GUIContent.Temp((Texture)null));
            Assert.AreEqual("second", first.text, "the other kinds have temporaries of their own");
        }

        [Test]
        public void ArraysOfTemporariesAreNewContents()
        {
            GUIContent[] contents = GUIContent.Temp(new[] { "a", "b" });
            Assert.AreEqual(2, contents.Length);
            Assert.AreEqual("a", contents[0].text);
            Assert.AreEqual("b", contents[1].text);
            Assert.AreNotSame(contents[0], GUIContent.Temp("x"));
            Assert.AreEqual(0, GUIContent.Temp(new Texture[0]).Length);
            Assert.Throws<NullReferenceException>(() => GUIContent.Temp((string[])null));
        }

        [Test]
        public void ClearStaticCacheLeavesTheTemporariesEmptyNotBlank()
        {
            GUIContent text = GUIContent.Temp("kept alive?");
            GUIContent both = GUIContent.Temp("and this", (Texture)null);
            GUIContent.ClearStaticCache();
            Assert.IsNull(text.text);
            Assert.IsNull(both.text);
            Assert.IsNull(both.image);
            Assert.AreEqual("", GUIContent.none.text, "the empty content is no temporary");
        }

        [TestCase("", Result = 0)]
        [TestCase(null, Result = 0)]
        public int ContentHashOfNoText(string text)
        {
            return new GUIContent(text).ContentHash();
        }

        [Test]
        public void ContentHashIsTheTextsHashTimes37()
        {
            foreach (string text in new[] { "Fire", "a", "Level 3" })
                Assert.AreEqual(unchecked(text.GetHashCode() * 37), new GUIContent(text).ContentHash(), text);
            Assert.AreNotEqual(new GUIContent("Fire").ContentHash(), new GUIContent("Fire ").ContentHash());
        }
    }
}
