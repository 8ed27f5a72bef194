// The GUI class's state: the guard outside a pass, its statics, the
// properties kept in the native GUI state, tooltips and focus by name.
using System;
using System.Collections.Generic;
using System.Reflection;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIStateTests
    {
        const BindingFlags HiddenStatic = BindingFlags.NonPublic | BindingFlags.Static;

        [SetUp]
        public void SetUp() { GUIPasses.SetUp(); }

        [TearDown]
        public void TearDown() { GUIPasses.TearDown(); }

        static string Snapshot()
        {
            Color c, b, t;
            GUIHost.NativeColor(0, out c);
            GUIHost.NativeColor(1, out b);
            GUIHost.NativeColor(2, out t);
            return c + " " + b + " " + t + " changed " + GUIHost.NativeChanged() + " depth " + GUIHost.NativeDepth() +
                   " passes " + GUIHost.NativeOnGUIDepth() + " keyboard " + GUIHost.NativeKeyboardControl() +
                   " skin " + (GUI.currentSkin == null ? "none" : "set");
        }

        [Test]
        public void OutsideAPassTheGuardThrowsAndNothingChanges()
        {
            string before = Snapshot();
            Action[] guarded = {
                () => { GUISkin s = GUI.skin; },
                () => { GUI.skin = null; },
                () => { GUIUtility.CheckOnGUI(); },
            };
            foreach (Action call in guarded)
            {
                ArgumentException e = Assert.Throws<ArgumentException>(() => call());
                Assert.AreEqual(GUIUtility.kOutsideOnGUIMessage, e.Message);
            }
            Assert.AreEqual(before, Snapshot());

            // Inside a pass the same calls pass the guard.
            GUIPasses.Add();
            Exception inside = null;
            GUIPasses.Pass(GUIPasses.KeyUp, p => {
                try
                {
                    GUIUtility.CheckOnGUI();
                    GUI.skin = null;
                    GUISkin s = GUI.skin;
                }
                catch (Exception e) { inside = e; }
            });
            Assert.IsNull(inside);
        }

        [Test]
        public void TheStaticsStartAsTheGUIKeepsThem()
        {
            int[] hints = { GUI.boxHint, GUI.repeatButtonHint, GUI.toggleHint, GUI.buttonGridHint, GUI.sliderHint,
                            GUI.groupHint, GUI.scrollViewHint };
            CollectionAssert.AllItemsAreUnique(hints);
            Assert.AreEqual(10f, GUI.scrollerStep);
            Assert.AreEqual(-1, GUI.hotTextFieldId);
            Assert.AreEqual(0, GUI.activeScrollerId);
            Assert.IsNotNull(GUI.scrollViewStates);
            GUI.StoredRect = new Rect(1, 2, 3, 4);
            Assert.AreEqual(new Rect(1, 2, 3, 4), GUI.StoredRect);

            // The class's first use, in a fresh process with the clock pinned:
            // the repeat time is read at initialisation, through its setter.
            using (ChildRun child = new ChildRun())
            {
                ChildRun.Result first = child.Run("FirstGUIStatics");
                Assert.AreEqual(0, first.status, first.ToString());
                StringAssert.Contains("repeat time pinned True", first.output, first.ToString());
                StringAssert.Contains("side 0", first.output, first.ToString());
            }
        }

        [Test]
        public void TheInitialisationRunsInItsOrder()
        {
            // An explicit static constructor (so the class is not initialised
            // early) whose stores follow the fields' documented order.
            Type gui = typeof(GUI);
            Assert.AreEqual(0, (int)(gui.Attributes & TypeAttributes.BeforeFieldInit));
            ConstructorInfo init = gui.TypeInitializer;
            Assert.IsNotNull(init);
            string[] order = { "scrollerStep", "hotTextFieldId", "boxHint", "repeatButtonHint", "toggleHint",
                               "buttonGridHint", "sliderHint", "groupHint", "scrollViewHint", "scrollViewStates" };
            byte[] body = init.GetMethodBody().GetILAsByteArray();
            List<string> stored = new List<string>();
            Module module = gui.Module;
            // stsfld is 0x80 followed by a field token.
            for (int i = 0; i + 4 < body.Length; ++i)
                if (body[i] == 0x80)
                {
                    int token = BitConverter.ToInt32(body, i + 1);
                    try
                    {
                        FieldInfo field = module.ResolveField(token);
                        if (field.DeclaringType == gui)
                        {
                            stored.Add(field.Name);
                            i += 4;
                        }
                    }
                    catch (ArgumentException) {}
                }
            CollectionAssert.AreEqual(order, stored);
        }

        [Test]
        public void TooltipsReadEmptyUntilSetAndTheSetterSetsBoth()
        {
            Assert.AreEqual("", GUI.tooltip);
            Assert.IsNull(GUI.mouseTooltip);
            GUI.tooltip = "Fire";
            Assert.AreEqual("Fire", GUI.tooltip);
            Assert.AreEqual("Fire", GUI.mouseTooltip);
            GUI.tooltip = "";
            Assert.AreEqual("", GUI.tooltip);
            Assert.IsNull(GUI.mouseTooltip, "an empty tooltip counts as none");
            MethodInfo binding = typeof(GUI).GetMethod("Internal_GetTooltip", HiddenStatic);
            Assert.IsNull(binding.Invoke(null, null), "the binding answers none; the getter reads it as \"\"");
        }

        [Test]
        public void ColoursDepthAndChangedReachTheNativeState()
        {
            Color[] values = { new Color(0.1f, 0.2f, 0.3f, 0.4f), new Color(1f, 0f, 0.5f, 0.25f),
                               new Color(0.75f, 0.5f, 0.125f, 1f) };
            GUI.color = values[0];
            GUI.backgroundColor = values[1];
            GUI.contentColor = values[2];
            for (int i = 0; i < values.Length; ++i)
            {
                Color native;
                GUIHost.NativeColor(i, out native);
                Assert.AreEqual(values[i], native, "colour " + i);
            }
            Assert.AreEqual(values[0], GUI.color);
            Assert.AreEqual(values[1], GUI.backgroundColor);
            Assert.AreEqual(values[2], GUI.contentColor);

            GUI.depth = 5;
            Assert.AreEqual(5, GUIHost.NativeDepth());
            Assert.AreEqual(5, GUI.depth);
            GUI.changed = true;
            Assert.IsTrue(GUIHost.NativeChanged());
            GUI.changed = false;
            Assert.IsFalse(GUIHost.NativeChanged());
            GUI.enabled = false;
            Assert.IsFalse(GUI.enabled);
            GUI.enabled = true;
        }

        [Test]
        public void FocusByNameGoesToTheNamedControlOrToNobody()
        {
            GUIPasses.Add();
            int named = 0, keyboardAfterNamed = 0, keyboardAfterUnknown = -5, windowAfterUnknown = 0;
            string focusedName = null, nameAfterUnknown = null, passiveName = null;
            GUIPasses.Pass(GUIPasses.KeyUp, p => {
                // A passive control does not take the pending name; the next
                // native one does.
                GUI.SetNextControlName("fire");
                int passive = GUIUtility.GetControlID(1, FocusType.Passive);
                named = GUIUtility.GetControlID(2, FocusType.Native);
                GUIUtility.keyboardControl = passive;
                passiveName = GUI.GetNameOfFocusedControl();
                GUI.FocusControl("fire");
                keyboardAfterNamed = GUIHost.NativeKeyboardControl();
                focusedName = GUI.GetNameOfFocusedControl();

                GUIHost.SetNativeFocusedWindow(3);
                GUI.FocusControl("nobody");
                keyboardAfterUnknown = GUIHost.NativeKeyboardControl();
                windowAfterUnknown = GUIHost.NativeFocusedWindow();
                nameAfterUnknown = GUI.GetNameOfFocusedControl();
            });
            Assert.AreEqual("", passiveName);
            Assert.AreEqual(named, keyboardAfterNamed);
            Assert.AreEqual("fire", focusedName);
            Assert.AreEqual(0, keyboardAfterUnknown);
            Assert.AreEqual(-1, windowAfterUnknown);
            Assert.AreEqual("", nameAfterUnknown);
        }
    }
}
