// The display list as the engine rebuilds and announces it through the two
// members it calls by name.
using System;
using System.Reflection;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class DisplayTests
    {
        static void Recreate(IntPtr[] handles)
        {
            MethodInfo recreate = typeof(Display).GetMethod("RecreateDisplayList", BindingFlags.NonPublic | BindingFlags.Static);
            try
            {
                recreate.Invoke(null, new object[] { handles });
            }
            catch (TargetInvocationException e)
            {
                throw e.InnerException;
            }
        }

        static void Fire()
        {
            typeof(Display).GetMethod("FireDisplaysUpdated", BindingFlags.NonPublic | BindingFlags.Static).Invoke(null, null);
        }

        static Display[] s_Original;
        static int s_Fired;
        static void CountFired() { ++s_Fired; }

        [SetUp]
        public void KeepTheList()
        {
            s_Original = Display.displayList;
            s_Fired = 0;
        }

        [TearDown]
        public void PutTheListBack()
        {
            Display.displaysChanged -= CountFired;
            Recreate(new IntPtr[] { s_Original[0].displayHandle });
            Display.displayList = s_Original;
        }

        [Test]
        public void BeforeAnyPublicationTheMainDisplayIsTheLonePlaceholder()
        {
            // Nothing in this host publishes displays before the tests run.
            Assert.AreEqual(1, Display.displayList.Length);
            Assert.AreSame(Display.displayList[0], Display.mainDisplay);
            Assert.AreEqual(IntPtr.Zero, Display.mainDisplay.displayHandle);
        }

        [Test]
        public void ARebuildMakesNewDisplaysWithTheMainOneFirstAndOldReferencesKeepTheirHandles()
        {
            Display old = Display.mainDisplay;
            IntPtr oldHandle = old.displayHandle;
            Recreate(new IntPtr[] { new IntPtr(0x1000), new IntPtr(0x2000) });
            Assert.AreEqual(2, Display.displayList.Length);
            Assert.AreSame(Display.displayList[0], Display.mainDisplay);
            Assert.AreNotSame(old, Display.mainDisplay);
            Assert.AreEqual(new IntPtr(0x1000), Display.displayList[0].displayHandle);
            Assert.AreEqual(new IntPtr(0x2000), Display.displayList[1].displayHandle);
            Assert.AreEqual(oldHandle, old.displayHandle);

            Display[] before = Display.displayList;
            Recreate(new IntPtr[] { new IntPtr(0x1000), new IntPtr(0x2000) });
            Assert.AreNotSame(before[0], Display.displayList[0], "never reused");
        }

        [Test]
        public void AnEmptyListRaisesAndLeavesTheCurrentOne()
        {
            Recreate(new IntPtr[] { new IntPtr(0x1000) });
            Display[] before = Display.displayList;
            Display main = Display.mainDisplay;
            Assert.Throws<IndexOutOfRangeException>(() => Recreate(new IntPtr[0]));
            Assert.AreSame(before, Display.displayList);
            Assert.AreSame(main, Display.mainDisplay);
            Assert.Throws<NullReferenceException>(() => Recreate(null));
            Assert.AreSame(before, Display.displayList);
        }

        [Test]
        public void TheAnnouncementCallsEachSubscriberOnce()
        {
            Fire();
            Display.displaysChanged += CountFired;
            Fire();
            Assert.AreEqual(1, s_Fired);
            Display.displaysChanged -= CountFired;
            Fire();
            Assert.AreEqual(1, s_Fired);
        }

        [Test]
        public void SystemAndRenderingSizesAgreeOnEveryDisplay()
        {
            Recreate(new IntPtr[] { IntPtr.Zero, new IntPtr(0x1000) });
            foreach (Display display in Display.displayList)
            {
                Assert.AreEqual(display.systemWidth, display.renderingWidth);
                Assert.AreEqual(display.systemHeight, display.renderingHeight);
                // A handle the shell does not know has no surface.
                Assert.AreEqual(0, display.systemWidth);
                Assert.AreEqual(0, display.systemHeight);
                display.SetRenderingResolution(320, 240);
            }
            Assert.AreEqual(0, Host.LogCount());
        }
    }
}
