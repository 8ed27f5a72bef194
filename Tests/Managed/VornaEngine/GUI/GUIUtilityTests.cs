// GUIUtility on the engine's GUI manager: control ids across passes, tab
// navigation, the framing of a pass (abort, exceptions, the layout calls,
// the shared contents), state objects and the flags of the native GUI.
using System;
using System.Collections.Generic;
using System.Reflection;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIUtilityTests
    {
        const BindingFlags HiddenStatic = BindingFlags.NonPublic | BindingFlags.Static;
        const int A = 101, B = 102, C = 103, D = 104;

        [SetUp]
        public void SetUp() { GUIPasses.SetUp(); }

        [TearDown]
        public void TearDown() { GUIPasses.TearDown(); }

        // --- Control ids ---

        [Test]
        public void OutsideAPassEveryRequestIsANewIdAboveAllBefore()
        {
            int before = GUIHost.NativeNextId();
            int first = GUIUtility.GetControlID(A, FocusType.Passive);
            int second = GUIUtility.GetControlID(A, FocusType.Passive);
            Assert.GreaterOrEqual(first, before);
            Assert.Greater(second, first);
            Assert.AreEqual(GUIHost.NativeNextId(), second + 1);
        }

        // Controls met again keep their ids through the quick answer, but a
        // pending name still goes to the first control that takes names.
        [Test]
        public void APendingNameReachesAControlMetAgain()
        {
            GUIPasses.Add();
            int[] first = new int[2], again = new int[2];
            string focusedAtNamed = null, focusedAtPassive = null;
            GUIPasses.Pass(GUIPasses.KeyUp, p => {
                first[0] = GUIUtility.GetControlID(A, FocusType.Passive);
                first[1] = GUIUtility.GetControlID(B, FocusType.Keyboard);
            });
            GUIPasses.Pass(GUIPasses.Repaint, p => {
                GUI.SetNextControlName("fire");
                again[0] = GUIUtility.GetControlID(A, FocusType.Passive);
                again[1] = GUIUtility.GetControlID(B, FocusType.Keyboard);
                GUIUtility.keyboardControl = again[1];
                focusedAtNamed = GUI.GetNameOfFocusedControl();
                GUIUtility.keyboardControl = again[0];
                focusedAtPassive = GUI.GetNameOfFocusedControl();
            });
            CollectionAssert.AreEqual(first, again);
            Assert.AreEqual("fire", focusedAtNamed);
            Assert.AreEqual("", focusedAtPassive);
        }

        // Each row: the hints of one pass per string, and which ids of the
        // last pass must equal (=) or differ from (new) the ids of the pass
        // before with the same hint.
        [Test]
        public void IdsFollowTheHintsFromTheCursorAcrossPasses()
        {
            GUIPasses.Add();
            List<int[]> passes = new List<int[]>();
            int[][] hints = { new[] { A, B, C }, new[] { A, C }, new[] { A, D, B, C } };
            foreach (int[] pass in hints)
            {
                int[] ids = new int[pass.Length];
                GUIPasses.Pass(GUIPasses.KeyUp, p => {
                    for (int i = 0; i < pass.Length; ++i)
                        ids[i] = GUIUtility.GetControlID(pass[i], FocusType.Passive);
                });
                passes.Add(ids);
            }
            int a = passes[0][0], b = passes[0][1], c = passes[0][2];
            CollectionAssert.AllItemsAreUnique(passes[0]);
            CollectionAssert.AreEqual(new[] { a, c }, passes[1], "A, C after A, B, C: C keeps its id");
            Assert.AreEqual(a, passes[2][0], "A keeps its id");
            int d = passes[2][1];
            Assert.AreNotEqual(b, passes[2][2], "B after the new D gets a new id");
            Assert.AreNotEqual(c, passes[2][3], "C after the new D gets a new id");
            CollectionAssert.AllItemsAreUnique(new[] { a, b, c, d, passes[2][2], passes[2][3] });
        }

        [Test]
        public void InAUsedEventEveryRequestIsMinusOneAndTheCursorStays()
        {
            GUIPasses.Add();
            List<int> ids = new List<int>();
            int cursorBefore = 0, cursorAfter = 0, nextBefore = 0, nextAfter = 0;
            Rect r = new Rect(1, 2, 3, 4);
            GUIPasses.Pass(GUIPasses.KeyUp, p => {
                GUIUtility.GetControlID(A, FocusType.Keyboard);
                Event.current.Use();
                cursorBefore = GUIHost.NativeTableCursor();
                nextBefore = GUIHost.NativeNextId();
                ids.Add(GUIUtility.GetControlID(B, FocusType.Keyboard));
                ids.Add(GUIUtility.GetControlID(FocusType.Native));
                ids.Add(GUIUtility.GetControlID(new GUIContent("x"), FocusType.Passive));
                ids.Add(GUIUtility.GetControlID(C, FocusType.Keyboard, r));
                ids.Add(GUIUtility.GetControlID(FocusType.Keyboard, r));
                ids.Add(GUIUtility.GetControlID(new GUIContent("y"), FocusType.Keyboard, r));
                cursorAfter = GUIHost.NativeTableCursor();
                nextAfter = GUIHost.NativeNextId();
            });
            CollectionAssert.AreEqual(new[] { -1, -1, -1, -1, -1, -1 }, ids);
            Assert.AreEqual(1, cursorBefore);
            Assert.AreEqual(cursorBefore, cursorAfter);
            Assert.AreEqual(nextBefore, nextAfter, "no id was taken");
        }

        [Test]
        public void PermanentIdsAreConsecutiveAndNeverMeetTableIds()
        {
            GUIPasses.Add();
            List<int> table = new List<int>();
            List<int> permanent = new List<int>();
            for (int pass = 0; pass < 3; ++pass)
            {
                int hint = A + pass;
                GUIPasses.Pass(GUIPasses.KeyUp, p => {
                    table.Add(GUIUtility.GetControlID(hint, FocusType.Passive));
                    permanent.Add(GUIUtility.GetPermanentControlID());
                    permanent.Add(GUIUtility.GetPermanentControlID());
                    table.Add(GUIUtility.GetControlID(hint + 10, FocusType.Native));
                });
            }
            for (int i = 0; i < permanent.Count; i += 2)
                Assert.AreEqual(permanent[i] + 1, permanent[i + 1], "two calls give consecutive ids");
            foreach (int id in permanent)
                CollectionAssert.DoesNotContain(table, id);
            CollectionAssert.AllItemsAreUnique(table);
        }

        [Test]
        public void AContentWithoutTextAsksWithHintZeroAndANullContentTakesNoId()
        {
            GUIPasses.Add();
            // A first pass asks with hint 0; each later one asks by content,
            // and gets that id back exactly when its hint is 0 as well.
            int plain = 0;
            GUIPasses.Pass(GUIPasses.KeyUp, p => { plain = GUIUtility.GetControlID(FocusType.Passive); });
            object[][] cases = {
                new object[] { "null text", new GUIContent((string)null), true },
                new object[] { "empty text", new GUIContent(""), true },
                new object[] { "none", GUIContent.none, true },
                new object[] { "some text", new GUIContent("Fire"), false },
            };
            foreach (object[] c in cases)
            {
                int id = 0;
                GUIContent content = (GUIContent)c[1];
                GUIPasses.Pass(GUIPasses.KeyUp, p => { id = GUIUtility.GetControlID(content, FocusType.Passive); });
                if ((bool)c[2])
                    Assert.AreEqual(plain, id, (string)c[0]);
                else
                    Assert.AreNotEqual(plain, id, (string)c[0]);
            }

            Type thrown = null, thrownWithRect = null;
            int cursorBefore = 0, cursorAfter = 0, nextBefore = 0, nextAfter = 0;
            GUIPasses.Pass(GUIPasses.KeyUp, p => {
                cursorBefore = GUIHost.NativeTableCursor();
                nextBefore = GUIHost.NativeNextId();
                try { GUIUtility.GetControlID((GUIContent)null, FocusType.Keyboard); }
                catch (Exception e) { thrown = e.GetType(); }
                try { GUIUtility.GetControlID((GUIContent)null, FocusType.Keyboard, new Rect(0, 0, 1, 1)); }
                catch (Exception e) { thrownWithRect = e.GetType(); }
                cursorAfter = GUIHost.NativeTableCursor();
                nextAfter = GUIHost.NativeNextId();
            });
            Assert.AreEqual(typeof(NullReferenceException), thrown);
            Assert.AreEqual(typeof(NullReferenceException), thrownWithRect);
            Assert.AreEqual(cursorBefore, cursorAfter);
            Assert.AreEqual(nextBefore, nextAfter);
        }

        [Test]
        public void AKeyboardRequestRecordsItsRectangleInRepaintButNotInLayout()
        {
            GUIPassProbe probe = GUIPasses.Add(true);
            Rect inLayout = new Rect(1, 2, 3, 4), inRepaint = new Rect(5, 6, 7, 8);
            Rect unset = new Rect(-1, -1, -1, -1);
            // Per request: its focus type, and what its entry holds after the
            // layout pass and after the repaint pass.
            object[][] requests = {
                new object[] { FocusType.Keyboard, unset, inRepaint },
                new object[] { FocusType.Passive, unset, unset },
                new object[] { FocusType.Native, unset, unset },
                new object[] { (FocusType)5, unset, inRepaint },
            };
            Dictionary<int, Rect[]> seen = new Dictionary<int, Rect[]>();
            GUIPassProbe.onGUI = p => {
                int type = (int)Event.current.type;
                Rect given = type == GUIPasses.Layout ? inLayout : inRepaint;
                Rect[] rects = new Rect[requests.Length];
                for (int i = 0; i < requests.Length; ++i)
                {
                    GUIUtility.GetControlID(A + i, (FocusType)requests[i][0], given);
                    Rect stored;
                    GUIHost.NativeEntryRect(GUIHost.NativeTableCursor() - 1, out stored);
                    rects[i] = stored;
                }
                seen[type] = rects;
            };
            GUIHost.RepaintGUI();
            GUIPassProbe.onGUI = null;
            CollectionAssert.AreEqual(new[] { "OnGUI 8", "OnGUI 7" }, probe.seen);
            for (int i = 0; i < requests.Length; ++i)
            {
                Assert.AreEqual((Rect)requests[i][1], seen[GUIPasses.Layout][i], "layout, request " + i);
                Assert.AreEqual((Rect)requests[i][2], seen[GUIPasses.Repaint][i], "repaint, request " + i);
            }
        }

        // Four keyboard controls k0..k3 between a passive and a native one.
        // Per case: which keyboard control has the focus (-1 none), whether
        // the GUI is enabled, and the tab fields after one key-down pass:
        // scan state, first, previous, next, last (as indices into k, -1 for
        // none).
        [Test]
        public void TabNavigationFindsTheNeighboursOfTheKeyboardControl()
        {
            GUIPasses.Add();
            int[] k = new int[4];
            Action<GUIPassProbe> controls = p => {
                k[0] = GUIUtility.GetControlID(A, FocusType.Keyboard);
                GUIUtility.GetControlID(B, FocusType.Passive);
                k[1] = GUIUtility.GetControlID(A, FocusType.Keyboard);
                GUIUtility.GetControlID(C, FocusType.Native);
                k[2] = GUIUtility.GetControlID(A, FocusType.Keyboard);
                k[3] = GUIUtility.GetControlID(D, FocusType.Keyboard);
            };
            GUIPasses.Pass(GUIPasses.KeyUp, controls);
            int[][] cases = {
                //           focus enabled scan first previous next last
                new[] { -1, 1, 1, 0, 3, -1, 3 },
                new[] { 0, 1, 3, 0, -1, 1, 3 },
                new[] { 1, 1, 3, 0, 0, 2, 3 },
                new[] { 3, 1, 2, 0, 2, -1, 3 },
                new[] { 1, 0, 1, -1, -1, -1, -1 },
            };
            foreach (int[] c in cases)
            {
                string name = "focus " + c[0] + (c[1] == 1 ? "" : ", disabled");
                int focus = c[0] < 0 ? 0 : k[c[0]];
                GUIPasses.Pass(GUIPasses.KeyUp, p => { GUIUtility.keyboardControl = focus; });
                int scan = 0, first = 0, previous = 0, next = 0, last = 0;
                bool enabled = c[1] == 1;
                GUIPasses.Pass(GUIPasses.KeyDown, p => {
                    GUI.enabled = enabled;
                    controls(p);
                    GUIHost.NativeTabFields(out scan, out first, out previous, out next, out last);
                });
                Func<int, int> id = i => i < 0 ? -1 : k[i];
                Assert.AreEqual(c[2], scan, name + ": scan state");
                Assert.AreEqual(id(c[3]), first, name + ": first");
                Assert.AreEqual(id(c[4]), previous, name + ": previous");
                Assert.AreEqual(id(c[5]), next, name + ": next");
                Assert.AreEqual(id(c[6]), last, name + ": last");
            }
        }

        // --- The pass ---

        [Test]
        public void EndGUIFromExceptionTakesTheAbortAndTheAbortWrappedOnce()
        {
            MethodInfo end = typeof(GUIUtility).GetMethod("EndGUIFromException", HiddenStatic);
            object[][] cases = {
                new object[] { "null", null, false },
                new object[] { "the abort", new GUIAbortException(), true },
                new object[] { "the abort inside", new Exception("outer", new GUIAbortException()), true },
                new object[] { "the abort two levels down",
                               new Exception("outer", new Exception("middle", new GUIAbortException())), false },
                new object[] { "another exception", new InvalidOperationException("no"), false },
                new object[] { "another inside", new Exception("outer", new ArgumentException("no")), false },
            };
            foreach (object[] c in cases)
                Assert.AreEqual(c[2], end.Invoke(null, new[] { c[1] }), (string)c[0]);
        }

        [Test]
        public void AnAbortedPassLogsNothingAndKeepsTheEventItUsed()
        {
            GUIPassProbe aborting = GUIPasses.Add();
            GUIPassProbe after = GUIPasses.Add();
            GUIPasses.Pass(GUIPasses.MouseDown, p => {
                if (p != aborting)
                    return;
                Event.current.Use();
                GUIUtility.AbortGUI();
            });
            CollectionAssert.IsEmpty(GUIPasses.Log());
            CollectionAssert.AreEqual(new[] { "OnGUI 0" }, aborting.seen);
            CollectionAssert.IsEmpty(after.seen, "the used event went no further");
            Assert.AreEqual(0, GUIHost.NativeOnGUIDepth());
        }

        [Test]
        public void AThrowingPassLogsOnceWithTheBehaviourAndItsEventCountsAsNotUsed()
        {
            GUIPassProbe throwing = GUIPasses.Add();
            GUIPassProbe after = GUIPasses.Add();
            GUIPasses.Pass(GUIPasses.MouseDown, p => {
                if (p != throwing)
                    return;
                Event.current.Use();
                throw new InvalidOperationException("the probe failed");
            });
            int found = 0;
            for (int i = 0; i < Host.LogCount(); ++i)
                if (Host.LogText(i).Contains("the probe failed"))
                {
                    ++found;
                    Assert.AreEqual(throwing.GetInstanceId(), Host.LogContext(i));
                }
            Assert.AreEqual(1, found, string.Join("\n", GUIPasses.Log().ToArray()));
            Assert.AreEqual(1, Host.LogCount(), "nothing else is logged");
            Assert.AreEqual(1, after.seen.Count, "dispatch went on: the event was not used");
            Assert.AreEqual(0, GUIHost.NativeOnGUIDepth());
        }

        // Per layout type and event, whether the pass starts a new tree and
        // how it lays it out, and that the owner's cache is current after
        // the pass. The body marks its tree as a window's, which only the
        // window-aware run (type 1) heeds: it then keeps the top group at
        // its unmeasured width 0, where the full-screen run (type 2) gives it
        // its content's.
        [Test]
        public void TheLayoutFollowsTheLayoutTypeAndReselectsTheOwnersCache()
        {
            // The probe's own passes leave the layout alone.
            GUIPassProbe probe = GUIPasses.Add(false);
            int id = probe.GetInstanceId();
            GUIStyle item = new GUIStyle();
            item.padding.left = 40;
            item.fixedHeight = 10f;
            MethodInfo beginGUI = typeof(GUIUtility).GetMethod("BeginGUI", HiddenStatic);
            MethodInfo endGUI = typeof(GUIUtility).GetMethod("EndGUI", HiddenStatic);
            var cases = new[] {
                new { layoutType = 0, type = GUIPasses.Layout, newTree = false, width = -1f },
                new { layoutType = 1, type = GUIPasses.Layout, newTree = true, width = 0f },
                new { layoutType = 2, type = GUIPasses.Layout, newTree = true, width = 40f },
                new { layoutType = 1, type = GUIPasses.Repaint, newTree = false, width = -1f },
                new { layoutType = 2, type = GUIPasses.Repaint, newTree = false, width = -1f },
            };
            foreach (var c in cases)
            {
                string name = "layout type " + c.layoutType + ", event " + c.type;
                GUILayoutItemGroup before = null, during = null;
                bool ownerSelected = false;
                GUIPasses.Pass(GUIPasses.KeyUp, p => {
                    Event.current.type = (EventType)c.type;
                    GUILayoutUtility.LayoutCache cache = GUILayoutUtility.SelectCache(id, false);
                    before = cache.topLevel;
                    before.rect = new Rect(0f, 0f, -1f, -1f);
                    beginGUI.Invoke(null, new object[] { 0, id, c.layoutType == 0 ? 0 : 1 });
                    during = GUILayoutUtility.current.topLevel;
                    if (c.type == GUIPasses.Layout)
                    {
                        during.windowID = 7;
                        GUILayoutUtility.ReserveRect(GUIContent.none, item, null);
                    }
                    endGUI.Invoke(null, new object[] { c.layoutType });
                    ownerSelected = ReferenceEquals(GUILayoutUtility.current.topLevel,
                                                    GUILayoutUtility.storedLayouts[id].topLevel);
                });
                Assert.AreEqual(c.newTree, !ReferenceEquals(before, during), name + ": a new tree");
                Assert.AreEqual(c.width, during.rect.width, name + ": the top group's width");
                Assert.IsTrue(ownerSelected, name + ": the owner's cache is current");
            }
        }

        [Test]
        public void TheEndOfAPassClearsTheSharedContentsButAThrowingPassDoesNot()
        {
            GUIPassProbe probe = GUIPasses.Add();
            GUIContent shared = null;
            GUIPasses.Pass(GUIPasses.KeyUp, p => { shared = GUIContent.Temp("Fire"); });
            Assert.IsNull(shared.text);

            GUIPasses.Pass(GUIPasses.KeyUp, p => {
                GUIContent.Temp("Kept");
                throw new InvalidOperationException("before the end");
            });
            Assert.AreEqual("Kept", shared.text, "EndGUI does not run for a pass that threw");
            GUIContent.ClearStaticCache();
            Assert.AreEqual(2, probe.seen.Count);
        }

        [Test]
        public void EveryPassStartsWithChangedOffAndTheDefaultSkin()
        {
            GUIPassProbe probe = GUIPasses.Add();
            bool changedAtStart = true;
            GUISkin skinAtStart = null;
            bool nativeChanged = false;
            GUIPasses.Pass(GUIPasses.KeyUp, p => {
                changedAtStart = GUI.changed;
                skinAtStart = GUI.skin;
                GUI.changed = true;
                nativeChanged = GUIHost.NativeChanged();
            });
            Assert.IsFalse(changedAtStart);
            Assert.IsTrue(nativeChanged, "changed reaches the native state");
            Assert.AreSame(GUIUtility.QueryBuiltinSkin(0), skinAtStart, "the built-in skin");
            Assert.IsTrue(skinAtStart);
            Assert.AreEqual(1, probe.seen.Count);
        }

        // --- State objects ---

        sealed class StateT {}
        sealed class StateU {}
        class StateBase {}
        sealed class StateDerived : StateBase {}
        sealed class NoDefault { public NoDefault(int value) {} }

        [Test]
        public void ObtainKeepsOneObjectPerIdOfExactlyItsType()
        {
            object t = GUIUtility.ObtainStateObject(typeof(StateT), 7);
            Assert.IsInstanceOf<StateT>(t);
            Assert.AreSame(t, GUIUtility.ObtainStateObject(typeof(StateT), 7));
            object u = GUIUtility.ObtainStateObject(typeof(StateU), 7);
            Assert.IsInstanceOf<StateU>(u);
            object again = GUIUtility.ObtainStateObject(typeof(StateT), 7);
            Assert.IsInstanceOf<StateT>(again);
            Assert.AreNotSame(t, again, "the U replaced the T");

            // A derived object is not one of its base type for Obtain, but is
            // for Peek.
            object derived = GUIUtility.ObtainStateObject(typeof(StateDerived), 8);
            Assert.AreSame(derived, GUIUtility.PeekStateObject(typeof(StateBase), 8));
            Assert.IsNull(GUIUtility.PeekStateObject(typeof(StateT), 8));
            object based = GUIUtility.ObtainStateObject(typeof(StateBase), 8);
            Assert.AreNotSame(derived, based);
            Assert.AreEqual(typeof(StateBase), based.GetType());
        }

        [Test]
        public void PeekAtAnIdWithoutAnEntryIsNullAndAnUnmakeableTypeStoresNothing()
        {
            Assert.IsNull(GUIUtility.PeekStateObject(typeof(StateT), 987654));
            Assert.IsNull(GUIUtility.PeekStateObject(typeof(StateT), 987654), "and the peek stored nothing");
            object kept = GUIUtility.ObtainStateObject(typeof(StateT), 9);
            Assert.Throws<MissingMethodException>(() => GUIUtility.ObtainStateObject(typeof(NoDefault), 9));
            Assert.AreSame(kept, GUIUtility.PeekStateObject(typeof(StateT), 9));
        }

        // --- Flags and skins ---

        [Test]
        public void TheCopyBufferIsTheProcessesOwn()
        {
            // The first read of the process runs in a child of its own.
            using (ChildRun child = new ChildRun())
            {
                ChildRun.Result first = child.Run("FirstCopyBuffer");
                Assert.AreEqual(0, first.status, first.ToString());
                StringAssert.Contains("copy buffer ''", first.output);
            }

            GUIUtility.systemCopyBuffer = "abc";
            Assert.AreEqual("abc", GUIUtility.systemCopyBuffer);
            GUIUtility.systemCopyBuffer = null;
            Assert.AreEqual("", GUIUtility.systemCopyBuffer);
        }

        [Test]
        public void TheBuiltinSkinSlotsBeyondTheFirstAreEmpty()
        {
            Assert.IsNull(GUIUtility.QueryBuiltinSkin(1));
            Assert.IsNull(GUIUtility.QueryBuiltinSkin(2));
            Assert.IsNull(GUIUtility.QueryBuiltinSkin(3));
            Assert.IsNull(GUIUtility.QueryBuiltinSkin(-1));
        }

        [Test]
        public void TheFlagsReachTheirNativeOwners()
        {
            Assert.IsTrue(GUI.usePageScrollbars);
            MethodInfo flash = typeof(GUISettings).GetMethod("Internal_GetCursorFlashSpeed", HiddenStatic);
            Assert.AreEqual(2.0f, (float)flash.Invoke(null, null));

            GUIUtility.textFieldInput = true;
            Assert.IsTrue(GUIHost.InputTextFieldFlag());
            GUIHost.SetInputTextFieldFlag(false);
            Assert.IsFalse(GUIUtility.textFieldInput);

            GUIUtility.hotControl = 42;
            Assert.AreEqual(42, GUIUtility.hotControl);
            GUIUtility.hotControl = 0;
            GUIUtility.mouseUsed = true;
            Assert.IsTrue(GUIUtility.mouseUsed);
            GUIUtility.mouseUsed = false;
            Assert.IsFalse(GUIUtility.hasModalWindow);
        }
    }
}
