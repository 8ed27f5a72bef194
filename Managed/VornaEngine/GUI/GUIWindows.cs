// Windows: a script declares a window by id with its rectangle and the
// function that fills it; the native window manager keeps, orders, drags and
// focuses the windows, and runs each window's function through
// CallWindowDelegate with the window's own layout cache.
namespace VornaEngine
{
    public sealed partial class GUI
    {
        // --- Declarations ---

        public static Rect Window(int id, Rect clientRect, WindowFunction func, string text)
        {
            return DoWindow(id, clientRect, func, GUIContent.Temp(text), skin.window, skin, true);
        }
        public static Rect Window(int id, Rect clientRect, WindowFunction func, Texture image)
        {
            return DoWindow(id, clientRect, func, GUIContent.Temp(image), skin.window, skin, true);
        }
        public static Rect Window(int id, Rect clientRect, WindowFunction func, GUIContent content)
        {
            return DoWindow(id, clientRect, func, content, skin.window, skin, true);
        }
        public static Rect Window(int id, Rect clientRect, WindowFunction func, string text, GUIStyle style)
        {
            return DoWindow(id, clientRect, func, GUIContent.Temp(text), style, skin, true);
        }
        public static Rect Window(int id, Rect clientRect, WindowFunction func, Texture image, GUIStyle style)
        {
            return DoWindow(id, clientRect, func, GUIContent.Temp(image), style, skin, true);
        }
        public static Rect Window(int id, Rect clientRect, WindowFunction func, GUIContent title, GUIStyle style)
        {
            return DoWindow(id, clientRect, func, title, style, skin, true);
        }

        public static Rect ModalWindow(int id, Rect clientRect, WindowFunction func, string text)
        {
            return DoModalWindow(id, clientRect, func, GUIContent.Temp(text), skin.window, skin);
        }
        public static Rect ModalWindow(int id, Rect clientRect, WindowFunction func, Texture image)
        {
            return DoModalWindow(id, clientRect, func, GUIContent.Temp(image), skin.window, skin);
        }
        public static Rect ModalWindow(int id, Rect clientRect, WindowFunction func, GUIContent content)
        {
            return DoModalWindow(id, clientRect, func, content, skin.window, skin);
        }
        public static Rect ModalWindow(int id, Rect clientRect, WindowFunction func, string text, GUIStyle style)
        {
            return DoModalWindow(id, clientRect, func, GUIContent.Temp(text), style, skin);
        }
        public static Rect ModalWindow(int id, Rect clientRect, WindowFunction func, Texture image, GUIStyle style)
        {
            return DoModalWindow(id, clientRect, func, GUIContent.Temp(image), style, skin);
        }
        public static Rect ModalWindow(int id, Rect clientRect, WindowFunction func, GUIContent content, GUIStyle style)
        {
            return DoModalWindow(id, clientRect, func, content, style, skin);
        }

        // The window's rectangle: the given one, or where the user dragged it
        // since the last declaration.
        static Rect DoWindow(int id, Rect clientRect, WindowFunction func, GUIContent title, GUIStyle style,
                             GUISkin skin, bool forceRectOnLayout)
        {
            Rect value;
            INTERNAL_CALL_DoWindow(id, ref clientRect, func, title, style, skin, forceRectOnLayout, out value);
            return value;
        }

        static Rect DoModalWindow(int id, Rect clientRect, WindowFunction func, GUIContent content, GUIStyle style,
                                  GUISkin skin)
        {
            Rect value;
            INTERNAL_CALL_DoModalWindow(id, ref clientRect, func, content, style, skin, out value);
            return value;
        }

        // --- Dragging ---

        // position is in the window's own coordinates; only a window's
        // function may drag it.
        public static void DragWindow(Rect position)
        {
            INTERNAL_CALL_DragWindow(ref position);
        }

        // The whole window is the handle.
        public static void DragWindow()
        {
            DragWindow(new Rect(0f, 0f, 10000f, 10000f));
        }

        // --- The window pass inside a script's GUI ---

        // Runs the window that takes this event (the one under the pointer or
        // the focused one) before the controls drawn after this call. The
        // script's layout and matrix are as before.
        public static void BeginWindows()
        {
            GUILayoutUtility.LayoutCache current = GUILayoutUtility.current;
            GUILayoutItemGroup topLevel = current.topLevel;
            System.Collections.Generic.Stack<GUILayoutItem> groupStack = current.groupStack;
            GUILayoutItemGroup windows = current.windows;
            Matrix4x4 kept = matrix;
            Internal_BeginWindows();
            matrix = kept;
            current.topLevel = topLevel;
            current.groupStack = groupStack;
            current.windows = windows;
        }

        // Draws every window, back to front, on repaint; the layout event
        // forgets the windows that this pass did not declare.
        public static void EndWindows()
        {
            GUILayoutUtility.LayoutCache current = GUILayoutUtility.current;
            GUILayoutItemGroup topLevel = current.topLevel;
            System.Collections.Generic.Stack<GUILayoutItem> groupStack = current.groupStack;
            GUILayoutItemGroup windows = current.windows;
            Internal_EndWindows();
            current.topLevel = topLevel;
            current.groupStack = groupStack;
            current.windows = windows;
        }

        // --- The native window manager's call ---

        // Runs one window's function with the window's layout cache and skin.
        // A window that forces its rectangle lays its body out at the
        // window's size.
        static void CallWindowDelegate(WindowFunction func, int id, GUISkin windowSkin, int forceRect, float width,
                                       float height, GUIStyle style)
        {
            GUILayoutUtility.SelectCache(id, true);
            GUISkin kept = currentSkin;
            bool layout = Event.current.type == EventType.LayoutPass;
            if (layout)
            {
                if (forceRect != 0)
                    GUILayoutUtility.BeginWindowPass(id, style,
                                                     new[] { GUILayout.Width(width), GUILayout.Height(height) });
                else
                    GUILayoutUtility.BeginWindowPass(id, style, null);
            }
            skin = windowSkin;
            func(id);
            if (layout)
                GUILayoutUtility.RunLayout();
            skin = kept;
        }
    }
}
