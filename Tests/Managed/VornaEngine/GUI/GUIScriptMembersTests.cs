// The GUI members the game's scripts and the GUI support types call by
// their own names, each called as a script calls it: the shared empty
// style, state objects per control, the slider trough's repeat side and the
// bare group.
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIScriptMembersTests
    {
        const int Repaint = 7;

        [SetUp]
        public void SetUp()
        {
            GUIPasses.SetUp();
            GUIHost.RecordDrawing(false);
        }

        [TearDown]
        public void TearDown()
        {
            GUIHost.RecordDrawing(false);
            GUI.repeatTroughSide = 0;
            GUIPasses.TearDown();
        }

        public class TapeState
        {
            public int made = ++s_Made;
            public static int s_Made;
        }

        [Test]
        public void TheNoneStyleIsOneSharedStyleThatDrawsNothing()
        {
            GUIStyle none = GUIStyle.none;
            Assert.IsNotNull(none);
            Assert.AreSame(none, GUIStyle.none);
            Assert.AreSame(GUIStyle.emptyStyle, none);
            GUIPasses.Add();
            GUIHost.RecordDrawing(true);
            GUIPasses.Pass(Repaint, p => none.Draw(new Rect(0, 0, 50, 20), GUIContent.none, 0));
            Assert.AreEqual(0, GUIHost.DrawnCount());
        }

        [Test]
        public void AStateObjectIsMadeOncePerTypeAndControl()
        {
            GUIPasses.Add();
            object first = null, again = null, other = null, shared = null;
            int madeBefore = TapeState.s_Made;
            GUIPasses.Pass(Repaint, p => {
                first = GUIUtility.GetStateObject(typeof(TapeState), 41);
                again = GUIUtility.GetStateObject(typeof(TapeState), 41);
                other = GUIUtility.GetStateObject(typeof(TapeState), 42);
                // The GUI's own controls keep theirs in the same place.
                shared = GUIUtility.ObtainStateObject(typeof(TapeState), 41);
            });
            Assert.IsInstanceOf<TapeState>(first);
            Assert.AreSame(first, again);
            Assert.AreSame(first, shared);
            Assert.AreNotSame(first, other);
            Assert.AreEqual(2, TapeState.s_Made - madeBefore, "made by the parameterless constructor, once each");
        }

        [Test]
        public void TheRepeatTroughSideIsTheSlidersOwn()
        {
            Assert.AreEqual(0, GUI.repeatTroughSide);
            GUI.repeatTroughSide = -1;
            Assert.AreEqual(-1, GUI.repeatTroughSide);
            Assert.AreEqual(-1, GUI.sliderPageSide, "the state the slider pages by");
            GUI.repeatTroughSide = 1;
            Assert.AreEqual(1, GUI.sliderPageSide);
        }

        [Test]
        public void ControlWithStyleNameIsABareGroup()
        {
            GUIPasses.Add();
            var seen = new List<string>();
            GUIHost.RecordDrawing(true);
            GUIPasses.Pass(Repaint, p => {
                int before = GUIHost.NativeClipCount();
                GUI.ControlWithStyleName(new Rect(10, 10, 40, 20));
                seen.Add((GUIHost.NativeClipCount() - before) + " " + GUIUtility.GuiPointToScreen(Vector2.zero));
                GUI.EndGroup();
                seen.Add((GUIHost.NativeClipCount() - before) + " " + GUIUtility.GuiPointToScreen(Vector2.zero));
            });
            CollectionAssert.AreEqual(new[] { "1 " + new Vector2(10, 10), "0 " + Vector2.zero }, seen);
            Assert.AreEqual(0, GUIHost.DrawnCount(), "no content and no style: nothing drawn");
        }
    }
}
