// The display list as the engine rebuilds and announces it: through the
// two members it calls by name, and end to end from a screen the host
// connects.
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

        static readonly FieldInfo s_PrimaryDisplay =
            typeof(Display).GetField("primaryDisplay", BindingFlags.NonPublic | BindingFlags.Static);

        static Display[] s_Original;
        static Display s_OriginalMain;
        static int s_Fired;
        static void CountFired() { ++s_Fired; }
        int m_Screen = -1;

        [SetUp]
        public void KeepTheList()
        {
            s_Original = Display.displayList;
            s_OriginalMain = Display.mainDisplay;
            s_Fired = 0;
        }

        [TearDown]
        public void PutTheListBack()
        {
            Display.displaysChanged -= CountFired;
            if (m_Screen >= 0)
            {
                Host.DisconnectScreen(m_Screen);
                m_Screen = -1;
                Host.RunFrames(1);  // the announcement of the disconnection
            }
            Display.displayList = s_Original;
            s_PrimaryDisplay.SetValue(null, s_OriginalMain);
        }

        [Test]
        public void BeforeAnyPublicationTheMainDisplayIsTheLonePlaceholder()
        {
            // Nothing in this host publishes displays before a screen
            // connects, and every test puts the list back.
            Assert.AreEqual(1, Display.displayList.Length);
            Assert.AreSame(Display.displayList[0], Display.mainDisplay);
            Assert.AreEqual(IntPtr.Zero, Display.mainDisplay.displayHandle);
            Host.RunFrames(1);
            Assert.AreEqual(IntPtr.Zero, Display.mainDisplay.displayHandle, "frames publish nothing by themselves");
        }

        [Test]
        public void AScreenTheHostConnectsGivesNewDisplaysWithTheMainOneFirstAndOneAnnouncementNextFrame()
        {
            Display placeholder = Display.mainDisplay;
            Display.displaysChanged += CountFired;
            m_Screen = Host.ConnectScreen(1024, 768, 1);
            Assert.AreEqual(0, s_Fired, "announced in the next frame, not at once");

            Host.RunFrames(1);
            Assert.AreEqual(1, s_Fired);
            Display[] list = Display.displayList;
            Assert.AreEqual(2, list.Length);
            Assert.AreSame(list[0], Display.mainDisplay);
            Assert.AreNotSame(placeholder, list[0]);
            Assert.AreEqual(Host.ScreenHandle(0), list[0].displayHandle, "the main screen first");
            Assert.AreEqual(Host.ScreenHandle(m_Screen), list[1].displayHandle);
            Assert.AreNotEqual(IntPtr.Zero, list[1].displayHandle);
            Assert.AreEqual(IntPtr.Zero, placeholder.displayHandle, "an old reference keeps its handle");

            Host.RunFrames(1);
            Assert.AreEqual(1, s_Fired, "one announcement for one change");
            Assert.AreSame(list, Display.displayList);

            Display external = list[1];
            IntPtr externalHandle = external.displayHandle;
            Assert.IsTrue(Host.DisconnectScreen(m_Screen));
            m_Screen = -1;
            Host.RunFrames(1);
            Assert.AreEqual(2, s_Fired);
            Assert.AreEqual(1, Display.displayList.Length);
            Assert.AreEqual(Host.ScreenHandle(0), Display.mainDisplay.displayHandle);
            Assert.AreEqual(externalHandle, external.displayHandle, "an old reference keeps its handle");
            Assert.AreEqual(0, Host.LogCount());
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
