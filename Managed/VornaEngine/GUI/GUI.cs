// The static entry point of the immediate-mode controls: the GUI's static
// state, the skin, the properties kept in the native GUI state, the GUI
// matrix and focus by name. The controls themselves come with their own
// families of overloads.
using System;
using System.Collections.Generic;

namespace VornaEngine
{
    public sealed partial class GUI
    {
        // The contents of a window, called with the window's id.
        public delegate void WindowFunction(int id);

        // Pixels moved by one click on a scroll bar's arrow button.
        internal static float scrollerStep;
        // The scroll bar arrow button that is held, 0 for none.
        internal static int activeScrollerId;
        // The text field that owns the on-screen keyboard, -1 for none.
        internal static int hotTextFieldId;
        // The skin the controls take their default styles from.
        internal static GUISkin currentSkin;
        // Kept for callers; no control reads it.
        internal static Rect storedRect;
        // Control-id hints of the control families; only their distinctness
        // matters, so that families asking in turn keep their ids apart.
        internal static int boxHint;
        internal static int repeatButtonHint;
        internal static int toggleHint;
        internal static int buttonGridHint;
        internal static int sliderHint;
        internal static int groupHint;
        internal static int scrollViewHint;
        // The scroll views open in the running pass.
        internal static Stack<ScrollViewState> scrollViewStates;
        // When a held arrow button (or slider trough) may step again.
        internal static DateTime nextScrollerStepTime;
        // The side of the thumb a held slider trough pages towards: 0 none,
        // -1 before the thumb, 1 after it.
        internal static int sliderPageSide;

        // An explicit static constructor, so that the state is made at first
        // use and in this order.
        static GUI()
        {
            scrollerStep = 10f;
            hotTextFieldId = -1;
            boxHint = "Box".GetHashCode();
            repeatButtonHint = "repeatButton".GetHashCode();
            toggleHint = "Toggle".GetHashCode();
            buttonGridHint = "ButtonGrid".GetHashCode();
            sliderHint = "Slider".GetHashCode();
            groupHint = "BeginGroup".GetHashCode();
            scrollViewHint = "scrollView".GetHashCode();
            scrollViewStates = new Stack<ScrollViewState>();
            SetStaticTriple(WallClock.now);
        }

        // --- Skin ---

        public static GUISkin skin
        {
            get
            {
                GUIUtility.CheckOnGUI();
                return currentSkin;
            }
            set
            {
                GUIUtility.CheckOnGUI();
                if (!value)
                    value = GUIUtility.QueryDefaultSkin();
                currentSkin = value;
                if (value)
                    value.MakeCurrent();
            }
        }

        // --- The native GUI state ---

        public static Color color
        {
            get { Color value; INTERNAL_get_color(out value); return value; }
            set { INTERNAL_set_color(ref value); }
        }

        public static Color backgroundColor
        {
            get { Color value; INTERNAL_get_backgroundColor(out value); return value; }
            set { INTERNAL_set_backgroundColor(ref value); }
        }

        public static Color contentColor
        {
            get { Color value; INTERNAL_get_contentColor(out value); return value; }
            set { INTERNAL_set_contentColor(ref value); }
        }

        // The tooltip of the control under the mouse, else that of the control
        // with keyboard focus; "" for none.
        public static string tooltip
        {
            get { return Internal_GetTooltip() ?? ""; }
            set { Internal_SetTooltip(value); }
        }

        // The mouse's tooltip alone; null for none.
        internal static string mouseTooltip
        {
            get { return Internal_GetMouseTooltip(); }
        }

        public static Matrix4x4 matrix
        {
            get { return GUIClip.GetMatrix(); }
            set { GUIClip.SetMatrix(value); }
        }

        public static Rect StoredRect
        {
            get { return storedRect; }
            set { storedRect = value; }
        }

        // --- Repeat timing, shared by the arrow buttons and the slider trough ---

        internal static DateTime GetStaticTriple()
        {
            return nextScrollerStepTime;
        }

        internal static void SetStaticTriple(DateTime value)
        {
            nextScrollerStepTime = value;
        }

        // The side of the thumb a held slider trough pages towards (0 none,
        // -1 before the thumb, 1 after it), shared by every slider.
        public static int repeatTroughSide
        {
            get { return sliderPageSide; }
            set { sliderPageSide = value; }
        }
    }
}
