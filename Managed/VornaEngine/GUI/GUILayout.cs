// The automatic layout's controls: each asks the layout engine for its
// rectangle and draws through the fixed-position control of its kind.
// Horizontal and vertical groups, floating areas and laid-out windows open
// and close groups of the running pass's layout cache; Width and Height are
// the size rules scripts give them.
namespace VornaEngine
{
    public sealed class GUILayout
    {
        // The contents of a laid-out window: the window's layout group is
        // set up from the declaration before the script's function runs.
        sealed class WindowBody
        {
            readonly GUI.WindowFunction windowFunction;
            readonly Rect screenRect;
            readonly GUILayoutConstraint[] constraints;
            readonly GUIStyle style;

            internal WindowBody(GUI.WindowFunction windowFunction, Rect screenRect, GUIContent content,
                                GUILayoutConstraint[] constraints, GUIStyle style)
            {
                this.windowFunction = windowFunction;
                this.screenRect = screenRect;
                this.constraints = constraints;
                this.style = style;
            }

            internal void DoWindow(int windowID)
            {
                GUILayoutItemGroup body = GUILayoutUtility.current.topLevel;
                if (Event.current.type == EventType.LayoutPass)
                {
                    body.zeroOrigin = true;
                    body.rect = screenRect;
                    if (constraints != null)
                        body.ApplyConstraints(constraints);
                    body.isWindow = true;
                    body.windowID = windowID;
                    body.style = style;
                }
                else
                    body.RewindCursor();
                windowFunction(windowID);
            }
        }

        // --- Size rules ---

        public static GUILayoutConstraint Width(float width)
        {
            return new GUILayoutConstraint(GUILayoutConstraint.Kind.fixedWidth, width);
        }

        public static GUILayoutConstraint Height(float height)
        {
            return new GUILayoutConstraint(GUILayoutConstraint.Kind.fixedHeight, height);
        }

        // --- Labels and buttons ---

        public static void Label(string text, params GUILayoutConstraint[] options)
        {
            DoLabel(GUIContent.Temp(text), GUI.skin.label, options);
        }

        internal static void DoLabel(GUIContent content, GUIStyle style, GUILayoutConstraint[] options)
        {
            GUI.Label(GUILayoutUtility.ReserveRect(content, style, options), content, style);
        }

        public static bool Button(string text, params GUILayoutConstraint[] options)
        {
            return DoButton(GUIContent.Temp(text), GUI.skin.button, options);
        }

        internal static bool DoButton(GUIContent content, GUIStyle style, GUILayoutConstraint[] options)
        {
            return GUI.Button(GUILayoutUtility.ReserveRect(content, style, options), content, style);
        }

        // --- Horizontal and vertical groups ---

        const string kEndGroupCaller = "GUILayout";

        public static void BeginHorizontal(params GUILayoutConstraint[] options)
        {
            BeginHorizontal(GUIContent.none, GUIStyle.emptyStyle, options);
        }

        // A real style or a real content draws a box behind the row.
        public static void BeginHorizontal(GUIContent content, GUIStyle style, params GUILayoutConstraint[] options)
        {
            GUILayoutItemGroup group = GUILayoutUtility.BeginGroup(style, options, typeof(GUILayoutItemGroup));
            group.isVertical = false;
            if (!ReferenceEquals(style, GUIStyle.emptyStyle) || !ReferenceEquals(content, GUIContent.none))
                GUI.Box(group.rect, content, style);
        }

        public static void EndHorizontal()
        {
            GUILayoutUtility.EndGroup(kEndGroupCaller);
        }

        public static void BeginVertical(params GUILayoutConstraint[] options)
        {
            BeginVertical(GUIContent.none, GUIStyle.emptyStyle, options);
        }

        // Unlike a row, a column draws its box only for a real style.
        public static void BeginVertical(GUIContent content, GUIStyle style, params GUILayoutConstraint[] options)
        {
            GUILayoutItemGroup group = GUILayoutUtility.BeginGroup(style, options, typeof(GUILayoutItemGroup));
            group.isVertical = true;
            if (!ReferenceEquals(style, GUIStyle.emptyStyle))
                GUI.Box(group.rect, content, style);
        }

        public static void EndVertical()
        {
            GUILayoutUtility.EndGroup(kEndGroupCaller);
        }

        // --- Areas ---

        public static void BeginArea(Rect screenRect)
        {
            BeginArea(screenRect, GUIContent.none, GUIStyle.emptyStyle);
        }

        // A floating group of exactly the screen rectangle, whose children are
        // placed from its own corner.
        public static void BeginArea(Rect screenRect, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            GUILayoutItemGroup group = GUILayoutUtility.BeginAreaGroup(style, typeof(GUILayoutItemGroup));
            if (Event.current.type == EventType.LayoutPass)
            {
                group.zeroOrigin = true;
                group.minWidth = group.maxWidth = screenRect.width;
                group.minHeight = group.maxHeight = screenRect.height;
                group.rect = Rect.MinMaxRect(screenRect.xMin, screenRect.yMin, group.rect.xMax, group.rect.yMax);
            }
            GUI.BeginGroup(group.rect, content, style);
        }

        // The used event recorded no group to leave.
        public static void EndArea()
        {
            GUIUtility.CheckOnGUI();
            if (Event.current.type == EventType.Consumed)
                return;
            GUILayoutUtility.LayoutCache current = GUILayoutUtility.current;
            current.groupStack.Pop();
            current.topLevel = (GUILayoutItemGroup)current.groupStack.Peek();
            GUI.EndGroup();
        }

        // --- Scroll views ---

        public static Vector2 BeginScrollView(Vector2 scrollPosition, params GUILayoutConstraint[] options)
        {
            GUISkin skin = GUI.skin;
            return BeginScrollView(scrollPosition, false, false, skin.horizontalScrollbar, skin.verticalScrollbar,
                                   skin.scrollView, options);
        }

        // A region that stretches both ways unless constrained; its content is
        // laid out at the client size the last layout gave it.
        public static Vector2 BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal, bool alwaysShowVertical,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar,
                                              GUIStyle background, params GUILayoutConstraint[] options)
        {
            GUIUtility.CheckOnGUI();
            GUILayoutScrollRegion region =
                (GUILayoutScrollRegion)GUILayoutUtility.BeginGroup(background, null, typeof(GUILayoutScrollRegion));
            if (Event.current.type == EventType.LayoutPass)
            {
                region.zeroOrigin = true;
                region.isVertical = true;
                region.stretchWidth = 1;
                region.stretchHeight = 1;
                region.hScrollbarStyle = horizontalScrollbar;
                region.vScrollbarStyle = verticalScrollbar;
                region.needsHScrollbar = alwaysShowHorizontal;
                region.needsVScrollbar = alwaysShowVertical;
                region.ApplyConstraints(options);
            }
            return GUI.BeginScrollView(region.rect, scrollPosition, new Rect(0f, 0f, region.clientWidth, region.clientHeight),
                                       alwaysShowHorizontal, alwaysShowVertical, horizontalScrollbar, verticalScrollbar,
                                       background);
        }

        public static void EndScrollView()
        {
            EndScrollView(true);
        }

        public static void EndScrollView(bool handleScrollWheel)
        {
            GUILayoutUtility.EndGroup(kEndGroupCaller);
            GUI.EndScrollView(handleScrollWheel);
        }

        // --- Windows ---

        public static Rect Window(int id, Rect screenRect, GUI.WindowFunction func, string text,
                                  params GUILayoutConstraint[] options)
        {
            return DoWindow(id, screenRect, func, GUIContent.Temp(text), GUI.skin.window, options);
        }

        static Rect DoWindow(int id, Rect screenRect, GUI.WindowFunction func, GUIContent content, GUIStyle style,
                             GUILayoutConstraint[] options)
        {
            GUIUtility.CheckOnGUI();
            WindowBody body = new WindowBody(func, screenRect, content, options, style);
            return GUI.Window(id, screenRect, body.DoWindow, content, style);
        }
    }
}
