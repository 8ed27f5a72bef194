// A fixture that the runner's own check runs: some of its tests pass and
// some fail each way a test can, so that the report can be compared with
// what it must say. It is no fixture of the engine's tests.
using System;
using NUnit.Framework;

namespace VornaTests
{
    [TestFixture]
    public class RunnerProbe
    {
        int m_SetUps;

        [SetUp]
        public void CountSetUp()
        {
            ++m_SetUps;
        }

        [TearDown]
        public void EveryTestHadItsOwnSetUp()
        {
            Assert.AreEqual(1, m_SetUps, "set-ups before this tear-down");
            m_SetUps = 0;
        }

        [Test]
        public void Passes()
        {
            Assert.IsTrue(true);
        }

        [Test]
        public void FailsAnAssertion()
        {
            Assert.AreEqual(1, 2, "the probe's failing assertion");
        }

        [Test]
        public void Raises()
        {
            throw new InvalidOperationException("the probe's exception");
        }

        [TestCase(2, 3, Result = 5)]
        [TestCase(2, 2, Result = 5)]
        public int Adds(int a, int b)
        {
            return a + b;
        }

        [Test, Ignore("never run")]
        public void IsIgnored()
        {
            Assert.Fail("an ignored test ran");
        }
    }
}
