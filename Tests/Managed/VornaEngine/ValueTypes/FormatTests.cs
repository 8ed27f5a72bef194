// Value-type texts are the same under any current culture.
using System;
using System.Globalization;
using System.Threading;
using NUnit.Framework;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class FormatTests
    {
        CultureInfo m_Saved;

        [SetUp]
        public void UseAGermanCulture()
        {
            m_Saved = Thread.CurrentThread.CurrentCulture;
            Thread.CurrentThread.CurrentCulture = new CultureInfo("de-DE");
        }

        [TearDown]
        public void RestoreTheCulture() { Thread.CurrentThread.CurrentCulture = m_Saved; }

        [Test]
        public void EveryValueTypePrintsWithTheInvariantCulture()
        {
            Assert.AreEqual("1,5", 1.5f.ToString(), "the culture is in force");
            Assert.AreEqual("(1.5, 0)", new Vector2(1.5f, 0f).ToString());
            Assert.AreEqual("(1.5, 0, 0)", new Vector3(1.5f, 0f, 0f).ToString());
            Assert.AreEqual("(1.5, -2, 0.25, 1E-06)", new Vector4(1.5f, -2f, 0.25f, 1e-6f).ToString());
            Assert.AreEqual("(0, 0, 0, 1)", Quaternion.identity.ToString());
            Assert.AreEqual("RGBA(0.5, 1, 0, 1)", new Color(0.5f, 1f, 0f).ToString());
            Assert.AreEqual("RGBA(127, 255, 0, 255)", new Color32(127, 255, 0, 255).ToString());
            Assert.AreEqual("(x:0.5, y:1, width:2.5, height:3)", new Rect(0.5f, 1f, 2.5f, 3f).ToString());
            Bounds b = new Bounds();
            b.center = new Vector3(0.5f, 0f, 0f);
            b.extents = Vector3.one;
            Assert.AreEqual("Center: (0.5, 0, 0), Extents: (1, 1, 1)", b.ToString());
            Assert.AreEqual("Origin: (0.5, 0, 0), Dir: (0, 0, 1)", new Ray(new Vector3(0.5f, 0f, 0f), Vector3.forward).ToString());
            Matrix4x4 m = Matrix4x4.identity;
            m.m03 = 1.5f;
            Assert.AreEqual("1\t0\t0\t1.5\n0\t1\t0\t0\n0\t0\t1\t0\n0\t0\t0\t1\n", m.ToString());
        }

        [Test]
        public void TheHelperFormatsItsArgumentsInvariantly()
        {
            Assert.AreEqual("a 2.5 b -1", StringFormatHelper.Format("a {0} b {1}", new object[] { 2.5f, -1 }));
        }
    }
}
