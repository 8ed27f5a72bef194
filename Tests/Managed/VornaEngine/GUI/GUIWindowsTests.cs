// Windows through the engine's GUI manager: dragging by scripted touches
// played frame by frame (the main view is 320 by 480 points at two pixels a
// point, so a touch at (x, y) is the GUI point (2x, 2y)), ordering and
// focus, the two modal-window messages, the window pass brackets and the
// managed entry the native window manager calls for a window's contents.
// The windows have empty titles: a drawn title's text mesh stays cached in
// the text generator past the host's clean-up of each test's objects.
using System;
using System.Collections.Generic;
using System.Reflection;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIWindowsTests
    {
        const int MouseDown = 0, Repaint = 7, Layout = 8;
        GUIStyle m_Style;

        [SetUp]
        public void SetUp()
        {
            GUIPasses.SetUp();
            m_Style = new GUIStyle();
        }

        [TearDown]
        public void TearDown()
        {
            GUIPasses.TearDown();
        }

        static Rect R(float x, float y, float w, float h) { return new Rect(x, y, w, h); }

        static void Nothing(int id) {}

        static int LogLines(string text)
        {
            int found = 0;
            foreach (string line in GUIPasses.Log())
                if (line == text)
                    ++found;
            return found;
        }

        // --- Dragging ---

        // The title bar is the top 20 pixels; the script stores the rectangle
        // the declaration returns and passes it back the next frame.
        [Test]
        public void AWindowDeclaredWithItsLastRectangleFollowsADrag()
        {
            GUIPasses.Add(true);
            var cases = new[] {
                new { what = "by the title", whole = false, from = "30 30", to = "45 40", moved = true },
                new { what = "below the title", whole = false, from = "70 60", to = "85 70", moved = false },
                new { what = "anywhere, whole window", whole = true, from = "70 60", to = "85 70", moved = true },
            };
            foreach (var c in cases)
            {
                Rect rect = R(50, 50, 100, 80);
                GUIPassProbe.onGUI = p => {
                    rect = GUI.Window(1, rect, id => {
                        if (c.whole)
                            GUI.DragWindow();
                        else
                            GUI.DragWindow(R(0, 0, 100, 20));
                    }, "", m_Style);
                };
                Assert.IsNull(Host.PlayInput("0 touch 0 began " + c.from + "\n1 touch 0 moved " + c.to + "\n" +
                                             "2 touch 0 ended " + c.to + "\n"));
                Host.RunFrames(4);
                GUIPassProbe.onGUI = null;
                Assert.AreEqual(c.moved ? R(80, 70, 100, 80) : R(50, 50, 100, 80), rect, c.what);
                Assert.AreEqual(0, GUIUtility.hotControl, c.what + ": released");
            }
        }

        [Test]
        public void DraggingOutsideAWindowFunctionIsLoggedAndMovesNothing()
        {
            GUIPasses.Add(true);
            Rect rect = R(50, 50, 100, 80);
            int passes = 0;
            GUIPassProbe.onGUI = p => {
                rect = GUI.Window(1, rect, Nothing, "", m_Style);
                GUI.DragWindow();
                ++passes;
            };
            Assert.IsNull(Host.PlayInput("0 touch 0 began 30 30\n1 touch 0 moved 45 40\n2 touch 0 ended 45 40\n"));
            Host.RunFrames(4);
            GUIPassProbe.onGUI = null;
            Assert.AreEqual(R(50, 50, 100, 80), rect);
            Assert.Greater(passes, 0);
            Assert.AreEqual(passes, LogLines("Dragwindow can only be called within a window callback"));
        }

        // --- Ordering and focus ---

        [Test]
        public void BringingAThenBToTheFrontLeavesBInFrontAndTheNextPassRenumbers()
        {
            GUIPasses.Add(true);
            bool bring = false;
            string afterCalls = null, afterUnknown = null;
            int focusedAfterUnfocus = 0;
            Rect unknown = R(-1, -1, -1, -1);
            GUIPassProbe.onGUI = p => {
                GUI.Window(1, R(0, 0, 50, 50), Nothing, "", m_Style);
                GUI.Window(2, R(100, 0, 50, 50), Nothing, "", m_Style);
                if (!bring || Event.current.type != EventType.RepaintPass)
                    return;
                bring = false;
                GUI.BringWindowToFront(1);
                GUI.BringWindowToFront(2);
                afterCalls = GUIHost.NativeWindows();
                // An id without a window changes nothing.
                GUI.BringWindowToFront(99);
                GUI.BringWindowToBack(99);
                afterUnknown = GUIHost.NativeWindows();
                unknown = GUILayoutUtility.Internal_GetWindowRect(99);
                GUI.FocusWindow(1);
                GUI.UnfocusWindow();
                focusedAfterUnfocus = GUIHost.NativeFocusedWindow();
            };
            GUIPasses.Send(Repaint);
            Assert.AreEqual("1:0 2:1", GUIHost.NativeWindows(), "declaration order");
            bring = true;
            GUIPasses.Send(Repaint);
            Assert.AreEqual("1:-1 2:-2", afterCalls);
            Assert.AreEqual(afterCalls, afterUnknown);
            Assert.AreEqual(R(0, 0, 0, 0), unknown);
            Assert.AreEqual(-1, focusedAfterUnfocus);
            GUIPasses.Send(Repaint);
            GUIPassProbe.onGUI = null;
            Assert.AreEqual("2:0 1:1", GUIHost.NativeWindows());
            // Brought to the back: one past the largest depth.
            GUIPasses.Pass(Repaint, p => {
                GUI.Window(1, R(0, 0, 50, 50), Nothing, "", m_Style);
                GUI.Window(2, R(100, 0, 50, 50), Nothing, "", m_Style);
                if (Event.current.type == EventType.RepaintPass)
                    GUI.BringWindowToBack(2);
            });
            GUIPasses.Pass(Repaint, p => {
                GUI.Window(1, R(0, 0, 50, 50), Nothing, "", m_Style);
                GUI.Window(2, R(100, 0, 50, 50), Nothing, "", m_Style);
            });
            Assert.AreEqual("1:0 2:1", GUIHost.NativeWindows());
        }

        // --- Modal windows ---

        [Test]
        public void ASecondModalWindowIsRefusedOnEveryDeclaration()
        {
            GUIPassProbe probe = GUIPasses.Add(true);
            Rect second = R(-1, -1, -1, -1);
            GUIPassProbe.onGUI = p => {
                GUI.ModalWindow(5, R(0, 0, 50, 50), Nothing, "", m_Style);
                second = GUI.ModalWindow(6, R(60, 0, 50, 50), Nothing, "", m_Style);
            };
            Host.ClearLog();
            int before = probe.seen.Count;
            GUIPasses.Send(Repaint);
            GUIPasses.Send(Repaint);
            GUIPassProbe.onGUI = null;
            Assert.AreEqual(R(60, 0, 50, 50), second, "returned unchanged");
            Assert.AreEqual(probe.seen.Count - before, LogLines("You cannot show two modal windows at once"));
            Assert.AreEqual("modal 5:-1", GUIHost.NativeWindows(), "the second is not shown");
        }

        [Test]
        public void AKnownWindowDeclaredModalBesideAnotherStaysPlain()
        {
            GUIPassProbe probe = GUIPasses.Add(true);
            GUIPasses.Pass(Repaint, p => GUI.Window(7, R(0, 0, 50, 50), Nothing, "", m_Style));
            Host.ClearLog();
            int before = probe.seen.Count;
            GUIPasses.Pass(Repaint, p => {
                GUI.ModalWindow(5, R(60, 0, 50, 50), Nothing, "", m_Style);
                GUI.ModalWindow(7, R(0, 0, 50, 50), Nothing, "", m_Style);
            });
            string message = "Attempting to show modal windows at once; the newer windows will not be modal";
            Assert.AreEqual(probe.seen.Count - before, LogLines(message));
            Assert.AreEqual(0, LogLines("You cannot show two modal windows at once"));
            StringAssert.StartsWith("7:", GUIHost.NativeWindows());
            StringAssert.EndsWith("modal 5:-1", GUIHost.NativeWindows());
        }

        // --- The window pass brackets ---

        // The window's contents run inside the brackets (for the press on the
        // window, and for every window in the layout event); afterwards the
        // script's own layout goes on in its open column, under its matrix.
        [Test]
        public void TheBracketsKeepTheScriptsLayoutAndMatrix()
        {
            GUIPasses.Add(true);
            GUIStyle cell = new GUIStyle();
            cell.padding.left = 20;
            cell.fixedHeight = 10f;
            var broken = new List<string>();
            int windowRuns = 0;
            Rect after = R(-1, -1, -1, -1);
            Matrix4x4 scale = Matrix4x4.TRS(Vector3.zero, Quaternion.identity, new Vector3(2, 2, 1));
            Rect windowRect = R(10, 10, 60, 40);
            GUIPassProbe.onGUI = p => {
                string type = Event.current.type.ToString();
                GUILayout.BeginVertical();
                GUILayoutUtility.LayoutCache current = GUILayoutUtility.current;
                GUILayoutItemGroup top = current.topLevel, windows = current.windows;
                Stack<GUILayoutItem> stack = current.groupStack;
                GUI.matrix = scale;
                GUI.BeginWindows();
                if (!(ReferenceEquals(top, current.topLevel) && ReferenceEquals(stack, current.groupStack) &&
                      ReferenceEquals(windows, current.windows)))
                    broken.Add(type + ": BeginWindows moved the layout");
                if (!GUI.matrix.Equals(scale))
                    broken.Add(type + ": BeginWindows changed the matrix");
                windowRect = GUILayout.Window(3, windowRect, id => {
                    ++windowRuns;
                    GUILayoutUtility.ReserveRect(GUIContent.none, cell, null);
                }, "");
                GUI.EndWindows();
                if (!(ReferenceEquals(top, current.topLevel) && ReferenceEquals(stack, current.groupStack) &&
                      ReferenceEquals(windows, current.windows)))
                    broken.Add(type + ": EndWindows moved the layout");
                Rect r = GUILayoutUtility.ReserveRect(GUIContent.none, cell, null);
                if (Event.current.type == EventType.MousePress || Event.current.type == EventType.RepaintPass)
                    after = r;
                GUILayout.EndVertical();
                GUI.matrix = Matrix4x4.identity;
            };
            // (30, 30) on the screen is (15, 15) under the matrix: on the window.
            GUIHost.SendGUIEvent(MouseDown, 30f, 30f, 0, 0);
            GUIPassProbe.onGUI = null;
            CollectionAssert.IsEmpty(broken);
            Assert.GreaterOrEqual(windowRuns, 2, "the window ran in the brackets");
            Assert.AreEqual(R(0, 0, 20, 10), after, "the script's cell, in its own column");
        }

        // --- The window's contents ---

        static readonly MethodInfo s_CallWindowDelegate =
            typeof(GUI).GetMethod("CallWindowDelegate", BindingFlags.NonPublic | BindingFlags.Static);

        // What the native window manager does for a window's layout event,
        // with the script's layout references kept around it.
        static void CallWindow(GUI.WindowFunction func, int id, GUISkin skin, int forceRect, GUIStyle style)
        {
            GUILayoutUtility.LayoutCache current = GUILayoutUtility.current;
            GUILayoutItemGroup top = current.topLevel, windows = current.windows;
            Stack<GUILayoutItem> stack = current.groupStack;
            s_CallWindowDelegate.Invoke(null, new object[] { func, id, skin, forceRect, 120f, 80f, style });
            current.topLevel = top;
            current.groupStack = stack;
            current.windows = windows;
        }

        [Test]
        public void CallWindowDelegateLaysOutTheWindowsCacheInTheWindowsSkin()
        {
            GUIPasses.Add(true);
            GUISkin windowSkin = GUIPasses.NewSkin();
            GUIStyle cell = new GUIStyle();
            cell.padding.left = 20;
            cell.fixedHeight = 10f;
            var caches = new List<GUILayoutUtility.LayoutCache>();
            foreach (int force in new[] { 1, 0, 1 })
            {
                GUISkin inside = null, callerBefore = null, callerAfter = null;
                GUILayoutItemGroup body = null;
                GUIPasses.Pass(Repaint, p => {
                    if (Event.current.type != EventType.LayoutPass)
                        return;
                    callerBefore = GUI.skin;
                    CallWindow(id => {
                        inside = GUI.skin;
                        body = GUILayoutUtility.current.topLevel;
                        GUILayoutUtility.ReserveRect(GUIContent.none, cell, null);
                    }, 42, windowSkin, force, m_Style);
                    callerAfter = GUI.skin;
                });
                string name = "force " + force;
                Assert.AreSame(windowSkin, inside, name + ": the window's skin inside");
                Assert.AreSame(callerBefore, callerAfter, name + ": the caller's skin after");
                Assert.AreNotSame(windowSkin, callerAfter, name);
                GUILayoutUtility.LayoutCache cache = GUILayoutUtility.storedWindows[42];
                caches.Add(cache);
                Assert.AreSame(cache.topLevel, body, name + ": the window's cache was current");
                Assert.AreEqual(42, body.windowID);
                Assert.AreSame(m_Style, body.style);
                // Forced: the body is the window's size; otherwise a bare
                // body nobody sized is placed 0 by 0.
                Assert.AreEqual(force != 0 ? R(0, 0, 120, 80) : R(0, 0, 0, 0), body.rect, name);
            }
            Assert.AreSame(caches[0], caches[2], "the window keeps its cache");
            CollectionAssert.DoesNotContain(GUILayoutUtility.storedLayouts.Keys, 42);
        }

        // Width and Height fix the body; the layout resizes the native window
        // to it, and the declaration returns the result.
        [Test]
        public void ALaidOutWindowsWidthAndHeightResizeTheNativeWindow()
        {
            GUIPasses.Add(true);
            Rect rect = R(10, 10, 50, 50);
            GUIStyle cell = new GUIStyle();
            cell.padding.left = 20;
            cell.fixedHeight = 10f;
            GUIPasses.Pass(Repaint, p => {
                rect = GUILayout.Window(3, rect, id => GUILayoutUtility.ReserveRect(GUIContent.none, cell, null), "",
                                        GUILayout.Width(150), GUILayout.Height(90));
            });
            Assert.AreEqual(R(10, 10, 150, 90), rect);
            GUILayoutItemGroup body = GUILayoutUtility.storedWindows[3].topLevel;
            Assert.IsTrue(body.isWindow);
            Assert.AreEqual(R(10, 10, 150, 90), body.rect);
        }

        [Test]
        public void TheWidthAndHeightFactoriesBoxFloatsOfKinds0And1()
        {
            GUILayoutConstraint width = GUILayout.Width(12.5f), height = GUILayout.Height(7f);
            Assert.AreEqual(GUILayoutConstraint.Kind.fixedWidth, width.kind);
            Assert.AreEqual(12.5f, (float)width.value);
            Assert.AreEqual(GUILayoutConstraint.Kind.fixedHeight, height.kind);
            Assert.AreEqual(7f, (float)height.value);
        }
    }
}
