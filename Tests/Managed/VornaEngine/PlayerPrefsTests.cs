// Player preferences over the platform's user defaults: integers only, other
// stored kinds read as the default while the key exists, a null key is the
// empty key.
using System;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class PlayerPrefsTests
    {
        // A 16-character key; each test uses its own suffix.
        const string kPrefix = "managed.prefs.";

        [Test]
        public void AnIntegerReadsBackAndAMissingKeyReadsTheDefault()
        {
            string key = kPrefix + "i1";
            Assert.IsFalse(PlayerPrefs.HasKey(key));
            Assert.AreEqual(0, PlayerPrefs.GetInt(key));
            Assert.AreEqual(7, PlayerPrefs.GetInt(key, 7));
            PlayerPrefs.SetInt(key, -5);
            Assert.AreEqual(-5, PlayerPrefs.GetInt(key, 7));
            Assert.AreEqual(-5, PlayerPrefs.GetInt(key));
            Assert.IsTrue(PlayerPrefs.HasKey(key));
            PlayerPrefs.SetInt(key, int.MinValue);
            Assert.AreEqual(int.MinValue, PlayerPrefs.GetInt(key, 7));
            PlayerPrefs.SetInt(key, int.MaxValue);
            Assert.AreEqual(int.MaxValue, PlayerPrefs.GetInt(key, 7));
        }

        [TestCase("f1", null, 2.0, false)]
        [TestCase("f2", null, 2.5, false)]
        [TestCase("t1", "12", 0.0, true)]
        [TestCase("t2", "", 0.0, true)]
        public void AKeyHoldingAnotherKindReadsTheDefaultButExists(string suffix, string text, double real, bool asText)
        {
            string key = kPrefix + suffix;
            Host.StorePreference(key, text, real, asText);
            Assert.AreEqual(7, PlayerPrefs.GetInt(key, 7));
            Assert.AreEqual(0, PlayerPrefs.GetInt(key));
            Assert.IsTrue(PlayerPrefs.HasKey(key));
        }

        [Test]
        public void ANullKeyIsTheEmptyKey()
        {
            PlayerPrefs.SetInt(null, 31);
            Assert.AreEqual(31, PlayerPrefs.GetInt("", 0));
            Assert.IsTrue(PlayerPrefs.HasKey(null));
            PlayerPrefs.SetInt("", 32);
            Assert.AreEqual(32, PlayerPrefs.GetInt(null, 0));
            Assert.AreEqual(0, Host.LogCount());
        }

        [Test]
        public void TheExceptionCarriesItsMessage()
        {
            PlayerPrefsException e = new PlayerPrefsException("refused");
            Assert.AreEqual("refused", e.Message);
            Assert.IsInstanceOf<Exception>(e);
        }

        [Test]
        public void WhatARunStoresIsThereInTheNextRunOfTheSameHomeOnly()
        {
            using (ChildRun child = new ChildRun())
            using (ChildRun elsewhere = new ChildRun())
            {
                // One key from a test, one from OnApplicationQuit on the way
                // out of a quit.
                ChildRun.Result stored = child.Run("StorePreferencesAndQuit", "--frames", "3");
                Assert.AreEqual(0, stored.status, stored.ToString());
                StringAssert.Contains("1 passed, 0 failed\n", stored.output, stored.ToString());
                StringAssert.Contains("OnApplicationQuit\n", stored.output, stored.ToString());

                ChildRun.Result read = child.Run("ReadPreferences");
                Assert.AreEqual(0, read.status, read.ToString());
                StringAssert.Contains("kept 42, quit 43\n", read.output, read.ToString());

                ChildRun.Result other = elsewhere.Run("ReadPreferences");
                Assert.AreEqual(0, other.status, other.ToString());
                StringAssert.Contains("kept -1, quit -1\n", other.output, other.ToString());
            }
        }
    }
}
