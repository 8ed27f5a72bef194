// What scripts call of the class library that goes through its native
// helper (System.Native): number and date formatting, value types' text,
// random numbers, the environment and files. The helper binds to the
// runtime inside the hosting program, so these throw TypeInitialization-
// or DllNotFoundExceptions in a host that does not export the runtime.
using System;
using System.Globalization;
using System.IO;
using System.Text;
using NUnit.Framework;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class ClassLibraryTests
    {
        static readonly CultureInfo kInvariant = CultureInfo.InvariantCulture;

        [Test]
        public void NumbersDatesAndValueTypesFormat()
        {
            Assert.AreEqual("2.5", 2.5f.ToString(kInvariant));
            Assert.AreEqual("3.142", string.Format(kInvariant, "{0:F3}", Math.PI));
            Assert.AreEqual("00042", 42.ToString("D5"));
            Assert.AreEqual(2.5f, float.Parse("1.25", kInvariant) * 2f);
            Assert.AreEqual(0.125, double.Parse("0.125", kInvariant));
            Assert.AreEqual("2001-02-03T04:05:06.0000000Z",
                            new DateTime(2001, 2, 3, 4, 5, 6, DateTimeKind.Utc).ToString("o", kInvariant));
            Assert.AreEqual(DateTimeKind.Local, DateTime.Now.Kind);
            Assert.AreEqual("(1, 2.5, -3)", new Vector3(1f, 2.5f, -3f).ToString());
            Assert.AreEqual("0.75", new StringBuilder().Append(0.75f).ToString());
            Assert.AreNotEqual(Guid.Empty, Guid.NewGuid());
            int drawn = new System.Random(7).Next(10);
            Assert.IsTrue(drawn >= 0 && drawn < 10);
        }

        [Test]
        public void TheEnvironmentAndFilesRead()
        {
            Environment.SetEnvironmentVariable("VORNA_CLASS_LIBRARY_PROBE", "harbour");
            Assert.AreEqual("harbour", Environment.GetEnvironmentVariable("VORNA_CLASS_LIBRARY_PROBE"));
            string path = Path.Combine(Path.GetTempPath(), "vorna-class-library-" + Guid.NewGuid().ToString("N"));
            Assert.IsFalse(File.Exists(path));
            File.WriteAllText(path, "sails");
            try
            {
                Assert.IsTrue(File.Exists(path));
                Assert.AreEqual("sails", File.ReadAllText(path));
            }
            finally
            {
                File.Delete(path);
            }
            Assert.IsFalse(File.Exists(path));
        }
    }
}
