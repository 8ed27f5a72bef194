// The GUI's child-run fixture: what only a fresh process shows.
using NUnit.Framework;
using VornaEngine;
using VornaTests;

namespace VornaEngine.Tests.ChildRuns
{
    [TestFixture]
    public class FirstCopyBuffer
    {
        [Test]
        public void Read()
        {
            Host.Print("copy buffer '" + GUIUtility.systemCopyBuffer + "'");
        }
    }
}

namespace VornaEngine.Tests.ChildRuns
{
    // The GUI class's first use, with the wall clock pinned beforehand.
    [TestFixture]
    public class FirstGUIStatics
    {
        [Test]
        public void Read()
        {
            System.DateTime pinned = new System.DateTime(2021, 3, 4, 5, 6, 7);
            WallClock.s_Override = pinned;
            Host.Print("repeat time pinned " + (GUI.GetStaticTriple() == pinned) + " side " + GUI.repeatTroughSide);
            WallClock.s_Override = null;
        }
    }
}
