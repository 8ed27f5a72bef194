// A stand-in for the immediate-mode GUI behind the text editor and the
// slider handler. Its styles are monospace: a character is 8 px wide and a
// line 16 px high, rows wrap at the field's width, so that every expected
// position is plain arithmetic. Every call of the interface is recorded in
// order, which is what the drawing tests compare.
using System;
using System.Collections.Generic;
using System.Globalization;
using NUnit.Framework;

namespace VornaEngine.Tests
{
    public sealed class RecordingGUI : IGUIServices
    {
        public const float CharWidth = 8f;
        public const float LineHeightPixels = 16f;

        public readonly List<string> calls = new List<string>();
        readonly Dictionary<Type, Dictionary<int, object>> m_States = new Dictionary<Type, Dictionary<int, object>>();
        readonly Dictionary<GUIStyle, RectOffset> m_Paddings = new Dictionary<GUIStyle, RectOffset>();
        readonly Dictionary<GUIStyle, float> m_FixedWidths = new Dictionary<GUIStyle, float>();
        readonly Dictionary<GUIStyle, float> m_FixedHeights = new Dictionary<GUIStyle, float>();
        readonly Dictionary<GUIStyle, Vector2> m_ContentOffsets = new Dictionary<GUIStyle, Vector2>();
        readonly Dictionary<GUIStyle, Vector2> m_ClipOffsets = new Dictionary<GUIStyle, Vector2>();
        readonly GUIStyle m_None = new GUIStyle();
        int m_HotControl;
        int m_RepeatTroughSide;
        DateTime m_NextRepeatTime;

        public int keyboard;
        public string copyBuffer = "";
        public bool pageScrollbars = true;
        // Multi-line fields wrap at their width; single-line ones run on.
        public bool wrapRows = true;
        public bool changedSet;
        public int repaintRequests;

        // --- Set-up of the styles ---

        public void SetPadding(GUIStyle style, int left, int right, int top, int bottom)
        {
            m_Paddings[style] = new RectOffset(left, right, top, bottom);
        }

        public void SetFixedWidth(GUIStyle style, float width) { m_FixedWidths[style] = width; }
        public void SetFixedHeight(GUIStyle style, float height) { m_FixedHeights[style] = height; }
        public void SetContentOffsetDirectly(GUIStyle style, Vector2 offset) { m_ContentOffsets[style] = offset; }
        public Vector2 ClipOffsetOf(GUIStyle style)
        {
            Vector2 offset;
            return m_ClipOffsets.TryGetValue(style, out offset) ? offset : Vector2.zero;
        }

        // The calls whose names start with one of the prefixes, in order.
        public List<string> CallsNamed(params string[] prefixes)
        {
            List<string> found = new List<string>();
            foreach (string call in calls)
                foreach (string prefix in prefixes)
                    if (call.StartsWith(prefix + "(", StringComparison.Ordinal))
                        found.Add(call);
            return found;
        }

        void Record(string name, params object[] arguments)
        {
            string[] texts = new string[arguments.Length];
            for (int i = 0; i < arguments.Length; ++i)
                texts[i] = Describe(arguments[i]);
            calls.Add(name + "(" + string.Join(", ", texts) + ")");
        }

        string Describe(object value)
        {
            if (value == null)
                return "null";
            if (value is GUIStyle)
                return ReferenceEquals(value, m_None) ? "none" : ((GUIStyle)value).name;
            if (value is GUIContent)
                return "'" + ((GUIContent)value).text + "'";
            if (value is Rect)
            {
                Rect r = (Rect)value;
                return string.Format(CultureInfo.InvariantCulture, "[{0} {1} {2} {3}]", r.x, r.y, r.width, r.height);
            }
            if (value is Vector2)
            {
                Vector2 v = (Vector2)value;
                return string.Format(CultureInfo.InvariantCulture, "<{0} {1}>", v.x, v.y);
            }
            if (value is bool)
                return (bool)value ? "true" : "false";
            return Convert.ToString(value, CultureInfo.InvariantCulture);
        }

        // --- Focus ---

        public int keyboardControl { get { Record("keyboardControl"); return keyboard; } }

        public int hotControl
        {
            get { Record("hotControl"); return m_HotControl; }
            set { Record("set_hotControl", value); m_HotControl = value; }
        }

        public object GetStateObject(Type type, int controlId)
        {
            Record("GetStateObject", type.Name, controlId);
            Dictionary<int, object> ofType;
            if (!m_States.TryGetValue(type, out ofType))
                m_States[type] = ofType = new Dictionary<int, object>();
            object state;
            if (!ofType.TryGetValue(controlId, out state))
                ofType[controlId] = state = Activator.CreateInstance(type);
            return state;
        }

        public string systemCopyBuffer
        {
            get { Record("systemCopyBuffer"); return copyBuffer; }
            set { Record("set_systemCopyBuffer", value); copyBuffer = value ?? ""; }
        }

        // --- Flags ---

        public bool usePageScrollbars { get { Record("usePageScrollbars"); return pageScrollbars; } }
        public bool changed { set { Record("set_changed", value); changedSet |= value; } }
        public void InternalRepaintEditorWindow() { Record("InternalRepaintEditorWindow"); ++repaintRequests; }

        public DateTime nextRepeatTime
        {
            get { Record("nextRepeatTime"); return m_NextRepeatTime; }
            set { Record("set_nextRepeatTime"); m_NextRepeatTime = value; }
        }

        public int repeatTroughSide
        {
            get { Record("repeatTroughSide"); return m_RepeatTroughSide; }
            set { Record("set_repeatTroughSide", value); m_RepeatTroughSide = value; }
        }

        // --- Style queries ---

        public GUIStyle noneStyle { get { return m_None; } }

        public float FixedWidth(GUIStyle style)
        {
            float width;
            return m_FixedWidths.TryGetValue(style, out width) ? width : 0f;
        }

        public float FixedHeight(GUIStyle style)
        {
            float height;
            return m_FixedHeights.TryGetValue(style, out height) ? height : 0f;
        }

        public RectOffset Padding(GUIStyle style)
        {
            RectOffset padding;
            if (!m_Paddings.TryGetValue(style, out padding))
                m_Paddings[style] = padding = new RectOffset();
            return padding;
        }

        public float LineHeight(GUIStyle style) { return LineHeightPixels; }

        // Rows of the text at the width: (start index, characters shown);
        // a line feed ends its row and is not shown.
        List<int[]> Rows(string text, float width)
        {
            int perRow = wrapRows ? Math.Max(1, (int)Math.Min(width / CharWidth, int.MaxValue)) : int.MaxValue;
            List<int[]> rows = new List<int[]>();
            int start = 0, count = 0;
            for (int i = 0; i < text.Length; ++i)
            {
                if (text[i] == '\n')
                {
                    rows.Add(new[] { start, count });
                    start = i + 1;
                    count = 0;
                }
                else if (count == perRow)
                {
                    rows.Add(new[] { start, count });
                    start = i;
                    count = 1;
                }
                else
                {
                    ++count;
                }
            }
            rows.Add(new[] { start, count });
            return rows;
        }

        public Vector2 GetCharacterPosition(GUIStyle style, Rect position, GUIContent content, int index)
        {
            Record("GetCharacterPosition", style, position, content, index);
            List<int[]> rows = Rows(content.text ?? "", position.width);
            int row = 0;
            for (int r = 0; r < rows.Count; ++r)
                if (index >= rows[r][0])
                    row = r;
            int column = Math.Min(Math.Max(index - rows[row][0], 0), rows[row][1]);
            return new Vector2(position.x + column * CharWidth, position.y + row * LineHeightPixels);
        }

        public int GetCharacterIndexAt(GUIStyle style, Rect position, GUIContent content, Vector2 point)
        {
            Record("GetCharacterIndexAt", style, position, content, point);
            List<int[]> rows = Rows(content.text ?? "", position.width);
            int row = (int)Math.Floor((point.y - position.y) / LineHeightPixels);
            row = Math.Min(Math.Max(row, 0), rows.Count - 1);
            int column = (int)Math.Floor((point.x - position.x + CharWidth * 0.5f) / CharWidth);
            column = Math.Min(Math.Max(column, 0), rows[row][1]);
            return rows[row][0] + column;
        }

        public Vector2 CalcSize(GUIStyle style, GUIContent content)
        {
            Record("CalcSize", style, content);
            List<int[]> lines = Rows(content.text ?? "", float.MaxValue);
            int longest = 0;
            foreach (int[] line in lines)
                longest = Math.Max(longest, line[1]);
            return new Vector2(longest * CharWidth, lines.Count * LineHeightPixels);
        }

        public float CalcHeight(GUIStyle style, GUIContent content, float width)
        {
            Record("CalcHeight", style, content, width);
            return Rows(content.text ?? "", width).Count * LineHeightPixels;
        }

        public Vector2 GetContentOffset(GUIStyle style)
        {
            Vector2 offset;
            return m_ContentOffsets.TryGetValue(style, out offset) ? offset : Vector2.zero;
        }

        public void SetContentOffset(GUIStyle style, Vector2 offset)
        {
            Record("SetContentOffset", style, offset);
            m_ContentOffsets[style] = offset;
        }

        public void SetClipOffset(GUIStyle style, Vector2 offset)
        {
            Record("SetClipOffset", style, offset);
            m_ClipOffsets[style] = offset;
        }

        // --- Drawing ---

        public void Draw(GUIStyle style, Rect position, GUIContent content, int controlId)
        {
            Record("Draw", style, position, content, controlId);
        }

        public void DrawWithTextSelection(GUIStyle style, Rect position, GUIContent content, int controlId, int first,
                                          int last, bool composition)
        {
            Record("DrawWithTextSelection", style, position, content, controlId, first, last, composition);
        }

        public void DrawCursor(GUIStyle style, Rect position, GUIContent content, int controlId, int index)
        {
            Record("DrawCursor", style, position, content, controlId, index);
        }
    }

    // A fixture whose tests run on a fresh recording GUI, with the keyboard
    // focus on the given control; the engine's own GUI services come back
    // after each test.
    public abstract class RecordingGUIFixture
    {
        readonly int m_KeyboardControl;
        protected RecordingGUI m_GUI;

        protected RecordingGUIFixture(int keyboardControl) { m_KeyboardControl = keyboardControl; }

        [SetUp]
        public void InstallRecordingGUI()
        {
            m_GUI = new RecordingGUI();
            m_GUI.keyboard = m_KeyboardControl;
            GUIServices.current = m_GUI;
        }

        [TearDown]
        public void RestoreEngineGUI()
        {
            GUIServices.current = null;
        }
    }
}
