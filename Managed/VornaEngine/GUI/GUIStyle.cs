// How one kind of control looks, over a native style record: its eight
// states, its four offsets, its font and sizes, and the drawing and measuring
// every control and the layout go through. The wrappers of the states and
// offsets are made once and kept, so that reading a colour every frame makes
// no garbage.
using System;
using System.Runtime.InteropServices;

namespace VornaEngine
{
    // The style drawing arguments, one stack record by reference rather than a
    // long argument list; the flags are 0 or 1.
    [StructLayout(LayoutKind.Sequential)]
    internal struct Internal_DrawArguments
    {
        public IntPtr nativeStyle;
        public Rect area;
        public int hoverFlag;
        public int activeFlag;
        public int onFlag;
        public int focusFlag;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct Internal_DrawWithTextSelectionArguments
    {
        public IntPtr nativeStyle;
        public Rect area;
        public int firstIndex;
        public int lastIndex;
        public Color caretColor;
        public Color highlightColor;
        public int hoverFlag;
        public int activeFlag;
        public int onFlag;
        public int focusFlag;
        public int compositionFlag;
    }

    // A button grid's elements drawn in one call: the element styles' records,
    // the selection, the element under the pointer and the flags.
    [StructLayout(LayoutKind.Sequential)]
    internal struct Internal_DrawGridArguments
    {
        public IntPtr style;
        public IntPtr firstStyle;
        public IntPtr midStyle;
        public IntPtr lastStyle;
        public int count;
        public int selected;
        public int hover;
        public int hoverAllowed;
        public int isHot;
        public int guiEnabled;
    }

    // What the layout reads of a style for every item, in one call: the
    // sizes and stretch flags, the margin, whether the height follows the
    // width, and (for a request) the content's size.
    [StructLayout(LayoutKind.Sequential)]
    internal struct Internal_LayoutMetrics
    {
        public float fixedWidth;
        public float fixedHeight;
        public int stretchWidth;
        public int stretchHeight;
        public int marginLeft;
        public int marginRight;
        public int marginTop;
        public int marginBottom;
        public int heightFollowsWidth;
        public float width;
        public float height;
    }

    [StructLayout(LayoutKind.Sequential)]
    public partial class GUIStyle
    {
        // The native style record; the first field after the header.
        internal IntPtr m_Ptr;
        GUIStyleState m_Normal;
        GUIStyleState m_Hover;
        GUIStyleState m_Active;
        GUIStyleState m_Focused;
        GUIStyleState m_OnNormal;
        GUIStyleState m_OnHover;
        GUIStyleState m_OnActive;
        GUIStyleState m_OnFocused;
        RectOffset m_Border;
        RectOffset m_Padding;
        RectOffset m_Margin;
        RectOffset m_Overflow;
        Font m_FontInternal;

        // When false, text fields never show that they have keyboard focus.
        internal static bool keyboardFocusVisible;
        static GUIStyle s_None;

        // The clock the text cursor blinks by; tests pin it.
        internal static Func<double> blinkClock;

        static GUIStyle()
        {
            keyboardFocusVisible = true;
        }

        public GUIStyle() { Init(); }

        ~GUIStyle()
        {
            // Runs on the finaliser thread: Cleanup only frees the record.
            Cleanup();
        }

        // One shared empty style, made at first use and kept.
        internal static GUIStyle emptyStyle
        {
            get { return s_None ?? (s_None = new GUIStyle()); }
        }

        // The shared empty style, for scripts: it draws nothing.
        public static GUIStyle none
        {
            get { return emptyStyle; }
        }

        // --- States and offsets: borrowed wrappers, made on first use ---

        GUIStyleState State(ref GUIStyleState cache, int index)
        {
            if (cache == null)
                cache = new GUIStyleState(this, GetStyleStatePtr(index));
            return cache;
        }

        RectOffset Offset(ref RectOffset cache, int index)
        {
            if (cache == null)
                cache = new RectOffset(this, GetRectOffsetPtr(index));
            return cache;
        }

        public GUIStyleState normal { get { return State(ref m_Normal, 0); } }
        public GUIStyleState hover { get { return State(ref m_Hover, 1); } }
        public GUIStyleState active { get { return State(ref m_Active, 2); } }
        public GUIStyleState focused { get { return State(ref m_Focused, 3); } }
        public GUIStyleState onNormal { get { return State(ref m_OnNormal, 4); } }
        public GUIStyleState onHover { get { return State(ref m_OnHover, 5); } }
        public GUIStyleState onActive { get { return State(ref m_OnActive, 6); } }
        public GUIStyleState onFocused { get { return State(ref m_OnFocused, 7); } }

        public RectOffset border { get { return Offset(ref m_Border, 0); } }

        // Copies the four values in; the wrapper keeps showing the style's own.
        public RectOffset margin
        {
            get { return Offset(ref m_Margin, 1); }
            set { AssignRectOffset(1, value.m_Ptr); }
        }

        public RectOffset padding { get { return Offset(ref m_Padding, 2); } }
        public RectOffset overflow { get { return Offset(ref m_Overflow, 3); } }

        public Vector2 contentOffset
        {
            get { Vector2 value = Vector2.zero; INTERNAL_get_contentOffset(out value); return value; }
            set { INTERNAL_set_contentOffset(ref value); }
        }

        internal Vector2 Internal_clipOffset { set { INTERNAL_set_Internal_clipOffset(ref value); } }

        public Font font { get { return GetFontInternal(); } }

        // The font's line height at the style's size, to a whole pixel (halves
        // to even).
        public float lineHeight
        {
            get { return (float)Math.Round((double)Internal_GetLineHeight(m_Ptr), MidpointRounding.ToEven); }
        }

        // Whether CalcHeight depends on the width it is given.
        public bool heightFollowsWidth
        {
            get { return fixedHeight == 0f && wordWrap && imagePosition != 2; }
        }

        public static implicit operator GUIStyle(string str) { return FromName(str); }

        internal static GUIStyle FromName(string str)
        {
            if (!GUISkin.current)
            {
                Debug.LogLevel2("There is no current GUI skin to find the style \"" + str + "\" in");
                return GUISkin.errorStyle;
            }
            return GUISkin.current.GetStyle(str);
        }

        public override string ToString()
        {
            return "GUIStyle '" + name + "'";
        }

        internal void RefreshObjectReferences()
        {
            m_FontInternal = GetFontInternal();
            normal.RefreshBackground();
            hover.RefreshBackground();
            active.RefreshBackground();
            onNormal.RefreshBackground();
            onHover.RefreshBackground();
            onActive.RefreshBackground();
            focused.RefreshBackground();
            onFocused.RefreshBackground();
        }

        // --- Drawing ---

        public void Draw(Rect position, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            Internal_Draw(m_Ptr, position, GUIContent.none, isHover, isActive, on, hasKeyboardFocus);
        }

        public void Draw(Rect position, GUIContent content, bool isHover, bool isActive, bool on,
                         bool hasKeyboardFocus)
        {
            Internal_Draw(m_Ptr, position, content, isHover, isActive, on, hasKeyboardFocus);
        }

        public void Draw(Rect position, GUIContent content, int controlID)
        {
            Draw(position, content, controlID, false);
        }

        public void Draw(Rect position, GUIContent content, int controlID, bool on)
        {
            if (content == null)
            {
                Debug.LogLevel2("GUIStyle.Draw: the content is null; draw GUIContent.none for no content");
                return;
            }
            Internal_Draw2(m_Ptr, position, content, controlID, on);
        }

        internal static void Internal_Draw(IntPtr target, Rect position, GUIContent content, bool isHover,
                                           bool isActive, bool on, bool hasKeyboardFocus)
        {
            Internal_DrawArguments arguments = new Internal_DrawArguments();
            arguments.nativeStyle = target;
            arguments.area = position;
            arguments.hoverFlag = isHover ? 1 : 0;
            arguments.activeFlag = isActive ? 1 : 0;
            arguments.onFlag = on ? 1 : 0;
            arguments.focusFlag = hasKeyboardFocus ? 1 : 0;
            Internal_Draw(content, ref arguments);
        }

        static void Internal_Draw2(IntPtr style, Rect position, GUIContent content, int controlID, bool on)
        {
            INTERNAL_CALL_Internal_Draw2(style, ref position, content, controlID, on);
        }

        // The caret's colour now: the skin's cursor colour in the visible half
        // of each blink, transparent in the other.
        internal static Color CursorColor()
        {
            Color caret = new Color(0f, 0f, 0f, 0f);
            GUISettings settings = CurrentSettings();
            if (settings == null)
                return caret;
            double flash = settings.cursorFlashSpeed;
            double now = blinkClock != null ? blinkClock() : Time.realtimeSinceStartup;
            double t = ((now - Internal_GetCursorFlashOffset()) % flash) / flash;
            if (flash == 0.0 || t < 0.5)
                caret = settings.cursorColor;
            return caret;
        }

        // The running pass's skin's settings; null outside any skin.
        static GUISettings CurrentSettings()
        {
            GUISkin skin = GUI.currentSkin;
            return (object)skin != null ? skin.settings : null;
        }

        public void DrawCursor(Rect position, GUIContent content, int controlID, int Character)
        {
            Event current = Event.current;
            if (current == null || current.type != EventType.RepaintPass)
                return;
            Color caret = CursorColor();
            Internal_DrawCursor(m_Ptr, position, content, Character, caret);
        }

        static void Internal_DrawCursor(IntPtr target, Rect position, GUIContent content, int pos, Color cursorColor)
        {
            INTERNAL_CALL_Internal_DrawCursor(target, ref position, content, pos, ref cursorColor);
        }

        public void DrawWithTextSelection(Rect position, GUIContent content, int controlID, int firstSelectedCharacter,
                                          int lastSelectedCharacter)
        {
            DrawWithTextSelection(position, content, controlID, firstSelectedCharacter, lastSelectedCharacter, false);
        }

        internal void DrawWithTextSelection(Rect position, GUIContent content, int controlID,
                                            int firstSelectedCharacter, int lastSelectedCharacter,
                                            bool drawSelectionAsComposition)
        {
            Internal_DrawWithTextSelectionArguments arguments = new Internal_DrawWithTextSelectionArguments();
            arguments.nativeStyle = m_Ptr;
            arguments.area = position;
            arguments.firstIndex = firstSelectedCharacter;
            arguments.lastIndex = lastSelectedCharacter;
            arguments.caretColor = CursorColor();
            GUISettings settings = CurrentSettings();
            arguments.highlightColor = settings != null ? settings.selectionColor : new Color(0f, 0f, 0f, 0f);
            Event current = Event.current;
            arguments.hoverFlag = current != null && position.Contains(current.mousePosition) ? 1 : 0;
            arguments.activeFlag = controlID == GUIUtility.hotControl ? 1 : 0;
            arguments.onFlag = 0;
            arguments.focusFlag = controlID == GUIUtility.keyboardControl && keyboardFocusVisible ? 1 : 0;
            arguments.compositionFlag = drawSelectionAsComposition ? 1 : 0;
            Internal_DrawWithTextSelection(content, ref arguments);
        }

        // --- Measuring ---

        public Vector2 GetCursorPixelPosition(Rect position, GUIContent content, int cursorStringIndex)
        {
            return GetCharacterPosition(position, content, cursorStringIndex);
        }

        internal Vector2 GetCharacterPosition(Rect position, GUIContent content, int cursorStringIndex)
        {
            Vector2 value = Vector2.zero;
            INTERNAL_CALL_Internal_GetCursorPixelPosition(m_Ptr, ref position, content, cursorStringIndex, out value);
            return value;
        }

        public int GetCursorStringIndex(Rect position, GUIContent content, Vector2 cursorPixelPosition)
        {
            return GetCharacterIndexAt(position, content, cursorPixelPosition);
        }

        internal int GetCharacterIndexAt(Rect position, GUIContent content, Vector2 cursorPixelPosition)
        {
            return INTERNAL_CALL_Internal_GetCursorStringIndex(m_Ptr, ref position, content, ref cursorPixelPosition);
        }

        public Vector2 CalcSize(GUIContent content)
        {
            Vector2 value = Vector2.zero;
            Internal_CalcSize(m_Ptr, content, out value);
            return value;
        }

        public float CalcHeight(GUIContent content, float width)
        {
            return Internal_CalcHeight(m_Ptr, content, width);
        }

        public void CalcMinMaxWidth(GUIContent content, out float minWidth, out float maxWidth)
        {
            Internal_CalcMinMaxWidth(m_Ptr, content, out minWidth, out maxWidth);
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUIStyleState
    {
        // The native state record, owned (made by Init) or inside m_SourceStyle's record.
        internal IntPtr m_Ptr;
        // Keeps the style whose record holds the state alive while the state is used.
        readonly GUIStyle m_SourceStyle;
        // The background as last refreshed.
        Texture2D m_Background;

        public GUIStyleState() { Init(); }

        internal GUIStyleState(GUIStyle sourceStyle, IntPtr source)
        {
            m_SourceStyle = sourceStyle;
            m_Ptr = source;
            RefreshBackground();
        }

        ~GUIStyleState()
        {
            // A borrowed state goes with its style.
            if (m_SourceStyle == null)
                Cleanup();
        }

        internal void RefreshBackground()
        {
            m_Background = GetBackgroundInternal() as Texture2D;
        }

        public Texture2D background { get { return m_Background; } }

        public Color textColor
        {
            get { Color value = new Color(0f, 0f, 0f, 0f); INTERNAL_get_textColor(out value); return value; }
            set { INTERNAL_set_textColor(ref value); }
        }
    }
}
