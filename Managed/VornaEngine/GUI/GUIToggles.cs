// Controls that hold a choice: the toggle, over the native one, and the
// button grid behind toolbars (one row) and selection grids (rows of a given
// width), computed here.
namespace VornaEngine
{
    public sealed partial class GUI
    {
        // What a toolbar's style name is followed by in the names of the
        // styles of its first, inner and last buttons; a skin that gives a
        // toolbar rounded ends names those styles so.
        internal const string kGridFirstSuffix = "left";
        internal const string kGridMiddleSuffix = "mid";
        internal const string kGridLastSuffix = "right";

        internal const string kNoColumnsWarning =
            "GUI.SelectionGrid: xCount must be at least 1; the grid is not shown and keeps its selection";

        // Only rectangles nearer than this (squared, in pixels) count as
        // nearest to a release outside the grid.
        const float kNearestLimitSquared = 10000000f;

        // --- Toggles ---

        public static bool Toggle(Rect position, bool value, string text)
        {
            return Toggle(position, value, GUIContent.Temp(text), currentSkin.toggle);
        }

        public static bool Toggle(Rect position, bool value, Texture image)
        {
            return Toggle(position, value, GUIContent.Temp(image), currentSkin.toggle);
        }

        public static bool Toggle(Rect position, bool value, GUIContent content)
        {
            return Toggle(position, value, content, currentSkin.toggle);
        }

        public static bool Toggle(Rect position, bool value, string text, GUIStyle style)
        {
            return Toggle(position, value, GUIContent.Temp(text), style);
        }

        public static bool Toggle(Rect position, bool value, Texture image, GUIStyle style)
        {
            return Toggle(position, value, GUIContent.Temp(image), style);
        }

        public static bool Toggle(Rect position, bool value, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(toggleHint, FocusType.Native, position);
            return DoToggle(position, id, value, content, style.m_Ptr);
        }

        static bool DoToggle(Rect position, int id, bool value, GUIContent content, System.IntPtr style)
        {
            return INTERNAL_CALL_DoToggle(ref position, id, value, content, style);
        }

        // --- Toolbars ---

        public static int Toolbar(Rect position, int selected, string[] texts)
        {
            return Toolbar(position, selected, GUIContent.Temp(texts), currentSkin.button);
        }

        public static int Toolbar(Rect position, int selected, Texture[] images)
        {
            return Toolbar(position, selected, GUIContent.Temp(images), currentSkin.button);
        }

        public static int Toolbar(Rect position, int selected, GUIContent[] content)
        {
            return Toolbar(position, selected, content, currentSkin.button);
        }

        public static int Toolbar(Rect position, int selected, string[] texts, GUIStyle style)
        {
            return Toolbar(position, selected, GUIContent.Temp(texts), style);
        }

        public static int Toolbar(Rect position, int selected, Texture[] images, GUIStyle style)
        {
            return Toolbar(position, selected, GUIContent.Temp(images), style);
        }

        public static int Toolbar(Rect position, int selected, GUIContent[] contents, GUIStyle style)
        {
            GUIStyle firstStyle, midStyle, lastStyle;
            FindGridStyles(ref style, out firstStyle, out midStyle, out lastStyle, kGridFirstSuffix,
                           kGridMiddleSuffix, kGridLastSuffix);
            return DoButtonGrid(position, selected, contents, contents.Length, style, firstStyle, midStyle,
                                lastStyle);
        }

        // The element styles named after style in the skin: the inner one
        // falls back on style itself, the two ends on the inner one. A null
        // style becomes the skin's button, for the caller too.
        internal static void FindGridStyles(ref GUIStyle style, out GUIStyle firstStyle, out GUIStyle midStyle,
                                            out GUIStyle lastStyle, string first, string mid, string last)
        {
            GUISkin current = skin;
            if (style == null)
                style = current.button;
            string name = style.name;
            midStyle = current.FindStyle(name + mid) ?? style;
            firstStyle = current.FindStyle(name + first) ?? midStyle;
            lastStyle = current.FindStyle(name + last) ?? midStyle;
        }

        // --- Selection grids ---

        public static int SelectionGrid(Rect position, int selected, string[] texts, int xCount)
        {
            return SelectionGrid(position, selected, GUIContent.Temp(texts), xCount, null);
        }

        public static int SelectionGrid(Rect position, int selected, Texture[] images, int xCount)
        {
            return SelectionGrid(position, selected, GUIContent.Temp(images), xCount, null);
        }

        public static int SelectionGrid(Rect position, int selected, GUIContent[] content, int xCount)
        {
            return SelectionGrid(position, selected, content, xCount, null);
        }

        public static int SelectionGrid(Rect position, int selected, string[] texts, int xCount, GUIStyle style)
        {
            return SelectionGrid(position, selected, GUIContent.Temp(texts), xCount, style);
        }

        public static int SelectionGrid(Rect position, int selected, Texture[] images, int xCount, GUIStyle style)
        {
            return SelectionGrid(position, selected, GUIContent.Temp(images), xCount, style);
        }

        public static int SelectionGrid(Rect position, int selected, GUIContent[] contents, int xCount,
                                        GUIStyle style)
        {
            if (style == null)
                style = currentSkin.button;
            return DoButtonGrid(position, selected, contents, xCount, style, style, style, style);
        }

        // --- The button grid ---

        internal static int DoButtonGrid(Rect position, int selected, GUIContent[] contents, int xCount,
                                         GUIStyle style, GUIStyle firstStyle, GUIStyle midStyle, GUIStyle lastStyle)
        {
            GUIUtility.CheckOnGUI();
            int count = contents.Length;
            if (count == 0)
                return selected;
            if (xCount <= 0)
            {
                Debug.LogLevel1(kNoColumnsWarning);
                return selected;
            }
            int id = GUIUtility.GetControlID(buttonGridHint, FocusType.Native, position);
            int rows = count / xCount;
            if (count % xCount != 0)
                ++rows;
            float totalHorizSpacing = CalcTotalHorizSpacing(xCount, style, firstStyle, midStyle, lastStyle);
            float totalVertSpacing = Mathf.Max(style.margin.top, style.margin.bottom) * (rows - 1);
            float elemWidth = (position.width - totalHorizSpacing) / xCount;
            float elemHeight = (position.height - totalVertSpacing) / rows;
            if (style.fixedWidth != 0f)
                elemWidth = style.fixedWidth;
            if (style.fixedHeight != 0f)
                elemHeight = style.fixedHeight;

            Event current = Event.current;
            switch (current.GetTypeForControl(id))
            {
            case EventType.MousePress:
                if (position.Contains(current.mousePosition))
                {
                    Rect[] rects = CalcButtonRects(position, count, xCount, elemWidth, elemHeight, style,
                                                   firstStyle, midStyle, lastStyle, false);
                    if (GetGridSelectionAt(rects, current.mousePosition, true) != -1)
                    {
                        GUIUtility.hotControl = id;
                        current.Use();
                    }
                }
                return selected;
            case EventType.MouseDrag:
                if (GUIUtility.hotControl == id)
                    current.Use();
                return selected;
            case EventType.MouseRelease:
                if (GUIUtility.hotControl != id)
                    return selected;
                {
                    GUIUtility.hotControl = 0;
                    current.Use();
                    Rect[] rects = CalcButtonRects(position, count, xCount, elemWidth, elemHeight, style,
                                                   firstStyle, midStyle, lastStyle, false);
                    // The nearest element wins also for a release outside.
                    int chosen = GetGridSelectionAt(rects, current.mousePosition, true);
                    changed = true;
                    return chosen;
                }
            case EventType.RepaintPass:
                DrawButtonGrid(position, id, selected, contents, xCount, elemWidth, elemHeight, style, firstStyle,
                               midStyle, lastStyle);
                return selected;
            default:
                return selected;
            }
        }

        static void DrawButtonGrid(Rect position, int id, int selected, GUIContent[] contents, int xCount,
                                   float elemWidth, float elemHeight, GUIStyle style, GUIStyle firstStyle,
                                   GUIStyle midStyle, GUIStyle lastStyle)
        {
            int count = contents.Length;
            GUIClip.Push(position, Vector2.zero, Vector2.zero, false);
            Rect local = new Rect(0f, 0f, position.width, position.height);
            Rect[] rects = CalcButtonRects(local, count, xCount, elemWidth, elemHeight, style, firstStyle, midStyle,
                                           lastStyle, false);
            Vector2 mouse = Event.current.mousePosition;
            int hotControl = GUIUtility.hotControl;
            bool isHot = hotControl == id;
            int hover = GetGridSelectionAt(rects, mouse, isHot);
            GUIUtility.mouseUsed = GUIUtility.mouseUsed || local.Contains(mouse);
            bool guiEnabled = enabled;
            bool hoverAllowed = (guiEnabled || isHot) && (isHot || hotControl == 0);

            if (count == 1 ? (object)style != null
                           : (object)firstStyle != null && (object)lastStyle != null && (count == 2 || (object)midStyle != null))
            {
                // Every element in one call, in the order and with the looks
                // of the loop below.
                Internal_DrawGridArguments arguments = new Internal_DrawGridArguments();
                arguments.style = style != null ? style.m_Ptr : System.IntPtr.Zero;
                arguments.firstStyle = firstStyle != null ? firstStyle.m_Ptr : System.IntPtr.Zero;
                arguments.midStyle = midStyle != null ? midStyle.m_Ptr : System.IntPtr.Zero;
                arguments.lastStyle = lastStyle != null ? lastStyle.m_Ptr : System.IntPtr.Zero;
                arguments.count = count;
                arguments.selected = selected;
                arguments.hover = hover;
                arguments.hoverAllowed = hoverAllowed ? 1 : 0;
                arguments.isHot = isHot ? 1 : 0;
                arguments.guiEnabled = guiEnabled ? 1 : 0;
                GUIStyle.Internal_DrawButtonGrid(contents, rects, ref arguments);
            }
            else
            {
                // A missing element style raises where the element comes.
                // The selected element comes last, so that its look lies on
                // top of its neighbours' where they touch.
                for (int i = 0; i < count; ++i)
                {
                    if (i == selected)
                        continue;
                    ElementStyle(i, count, style, firstStyle, midStyle, lastStyle)
                        .Draw(rects[i], contents[i], i == hover && hoverAllowed, isHot && guiEnabled, false, false);
                }
                if (selected >= 0 && selected < count)
                    ElementStyle(selected, count, style, firstStyle, midStyle, lastStyle)
                        .Draw(rects[selected], contents[selected], selected == hover && hoverAllowed, isHot, true,
                              false);
            }

            if (hover >= 0)
                tooltip = contents[hover].tooltip;
            GUIClip.Pop();
        }

        static GUIStyle ElementStyle(int index, int count, GUIStyle style, GUIStyle firstStyle, GUIStyle midStyle,
                                     GUIStyle lastStyle)
        {
            if (count == 1)
                return style;
            if (index == 0)
                return firstStyle;
            return index == count - 1 ? lastStyle : midStyle;
        }

        // The room the margins between xCount columns take: between two
        // neighbours the larger of the facing margins.
        internal static int CalcTotalHorizSpacing(int xCount, GUIStyle style, GUIStyle firstStyle, GUIStyle midStyle,
                                                  GUIStyle lastStyle)
        {
            if (xCount < 2)
                return 0;
            if (xCount == 2)
                return Mathf.Max(firstStyle.margin.right, lastStyle.margin.left);
            int inner = Mathf.Max(midStyle.margin.left, midStyle.margin.right);
            return Mathf.Max(firstStyle.margin.right, midStyle.margin.left) +
                   Mathf.Max(midStyle.margin.right, lastStyle.margin.left) + inner * (xCount - 3);
        }

        // The elements' rectangles, row by row. Left edges are rounded and
        // the width made to reach the rounded right edge, so that neighbours
        // meet on whole pixels without a gap.
        internal static Rect[] CalcButtonRects(Rect position, int count, int xCount, float elemWidth,
                                               float elemHeight, GUIStyle style, GUIStyle firstStyle,
                                               GUIStyle midStyle, GUIStyle lastStyle, bool addBorders)
        {
            Rect[] rects = new Rect[count];
            float x = position.x, y = position.y;
            int column = 0;
            GUIStyle leftStyle = count > 1 ? firstStyle : style;
            float rowSpacing = Mathf.Max(style.margin.top, style.margin.bottom);
            // The margins between neighbours, read once: the styles do not
            // change while the rectangles are made. The step before the last
            // element takes the last style's left margin, every other the
            // middle one's (only the styles a step uses are read).
            int toMiddle = 0, toLast = 0;
            if (count > 0)
            {
                int leftRight = leftStyle.margin.right;
                toMiddle = Mathf.Max(leftRight, midStyle.margin.left);
                if (count > 1)
                    toLast = Mathf.Max(leftRight, lastStyle.margin.left);
            }
            RectOffset border = addBorders && count > 0 ? leftStyle.margin : null;
            for (int i = 0; i < count; ++i)
            {
                Rect rect = new Rect(x, y, elemWidth, elemHeight);
                if (addBorders)
                    rect = border.Add(rect);
                float left = (float)System.Math.Round(rect.x);
                rects[i].x = left;
                rects[i].y = rect.y;
                rects[i].width = (float)System.Math.Round(rect.x + rect.width) - left;
                rects[i].height = rect.height;

                x += elemWidth + (i == count - 2 ? toLast : toMiddle);
                if (++column >= xCount)
                {
                    column = 0;
                    x = position.x;
                    y += elemHeight + rowSpacing;
                }
            }
            return rects;
        }

        // The element under point; with findNearest, else the nearest one
        // within reach (the lower index on a tie), or -1.
        internal static int GetGridSelectionAt(Rect[] rects, Vector2 point, bool findNearest)
        {
            for (int i = 0; i < rects.Length; ++i)
                if (rects[i].Contains(point))
                    return i;
            if (!findNearest)
                return -1;
            float best = kNearestLimitSquared;
            int nearest = -1;
            for (int i = 0; i < rects.Length; ++i)
            {
                Rect r = rects[i];
                Vector2 closest = new Vector2(Mathf.Clamp(point.x, r.xMin, r.xMax), Mathf.Clamp(point.y, r.yMin, r.yMax));
                float distance = (point - closest).sqrMagnitude;
                if (distance < best)
                {
                    best = distance;
                    nearest = i;
                }
            }
            return nearest;
        }
    }
}
