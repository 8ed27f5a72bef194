// What the text editor and the slider handler ask of the immediate-mode GUI:
// focus and the per-control state objects, the GUI's shared flags, the
// geometry of a style and its drawing calls. They reach all of it through
// this one interface, so that the GUI classes can implement it over
// GUIUtility, GUI and GUIStyle and the tests can put a recording stand-in in
// its place.
using System;
using System.Collections.Generic;

namespace VornaEngine
{
    internal interface IGUIServices
    {
        // --- Focus ---
        // The control with keyboard focus, 0 for none.
        int keyboardControl { get; }
        // The control that owns the pointer, 0 for none.
        int hotControl { get; set; }
        // The state object of that type kept for the control id, made with
        // its parameterless constructor on the first request.
        object GetStateObject(Type type, int controlId);
        // The clipboard text, the empty string when there is none.
        string systemCopyBuffer { get; set; }

        // --- The GUI's shared flags ---
        // Whether pressing a scroll bar's trough pages instead of jumping.
        bool usePageScrollbars { get; }
        // Marks that a control changed its value in this GUI pass.
        bool changed { set; }
        // Asks for another repaint pass.
        void InternalRepaintEditorWindow();
        // The next repeat time of a slider's page repeat, shared by all sliders.
        DateTime nextRepeatTime { get; set; }
        // The trough side of the running page repeat, 0 when none.
        int repeatTroughSide { get; set; }

        // --- Style queries ---
        // One shared empty style.
        GUIStyle noneStyle { get; }
        float FixedWidth(GUIStyle style);
        float FixedHeight(GUIStyle style);
        RectOffset Padding(GUIStyle style);
        float LineHeight(GUIStyle style);
        // Where the style draws index of the content inside the rectangle.
        Vector2 GetCharacterPosition(GUIStyle style, Rect position, GUIContent content, int index);
        // The index of the content under the point.
        int GetCharacterIndexAt(GUIStyle style, Rect position, GUIContent content, Vector2 point);
        Vector2 CalcSize(GUIStyle style, GUIContent content);
        float CalcHeight(GUIStyle style, GUIContent content, float width);
        Vector2 GetContentOffset(GUIStyle style);
        void SetContentOffset(GUIStyle style, Vector2 offset);
        void SetClipOffset(GUIStyle style, Vector2 offset);

        // --- Drawing ---
        void Draw(GUIStyle style, Rect position, GUIContent content, int controlId);
        void DrawWithTextSelection(GUIStyle style, Rect position, GUIContent content, int controlId, int first,
                                   int last, bool composition);
        // Only during a repaint event.
        void DrawCursor(GUIStyle style, Rect position, GUIContent content, int controlId, int index);
    }

    internal static class GUIServices
    {
        static IGUIServices s_Current;

        // The services in use; the engine's own until something installs others.
        internal static IGUIServices current
        {
            get { return s_Current ?? (s_Current = new EngineGUIServices()); }
            set { s_Current = value; }
        }
    }

    // The engine's GUI: focus, state objects, the copy buffer and the shared
    // flags are GUIUtility's and GUI's; the style queries and the drawing are
    // the styles' own.
    sealed class EngineGUIServices : IGUIServices
    {
        public int keyboardControl { get { return GUIUtility.keyboardControl; } }
        public int hotControl
        {
            get { return GUIUtility.hotControl; }
            set { GUIUtility.hotControl = value; }
        }

        public object GetStateObject(Type type, int controlId)
        {
            return GUIUtility.GetStateObject(type, controlId);
        }

        public string systemCopyBuffer
        {
            get { return GUIUtility.systemCopyBuffer; }
            set { GUIUtility.systemCopyBuffer = value ?? ""; }
        }

        public bool usePageScrollbars { get { return GUI.usePageScrollbars; } }
        public bool changed { set { GUI.changed = value; } }
        public void InternalRepaintEditorWindow() { GUI.InternalRepaintEditorWindow(); }
        public DateTime nextRepeatTime
        {
            get { return GUI.GetStaticTriple(); }
            set { GUI.SetStaticTriple(value); }
        }
        public int repeatTroughSide
        {
            get { return GUI.repeatTroughSide; }
            set { GUI.repeatTroughSide = value; }
        }

        public GUIStyle noneStyle { get { return GUIStyle.none; } }
        public float FixedWidth(GUIStyle style) { return style.fixedWidth; }
        public float FixedHeight(GUIStyle style) { return style.fixedHeight; }
        public RectOffset Padding(GUIStyle style) { return style.padding; }
        public float LineHeight(GUIStyle style) { return style.lineHeight; }

        public Vector2 GetCharacterPosition(GUIStyle style, Rect position, GUIContent content, int index)
        {
            return style.GetCharacterPosition(position, content, index);
        }

        public int GetCharacterIndexAt(GUIStyle style, Rect position, GUIContent content, Vector2 point)
        {
            return style.GetCharacterIndexAt(position, content, point);
        }

        public Vector2 CalcSize(GUIStyle style, GUIContent content) { return style.CalcSize(content); }
        public float CalcHeight(GUIStyle style, GUIContent content, float width)
        {
            return style.CalcHeight(content, width);
        }
        public Vector2 GetContentOffset(GUIStyle style) { return style.contentOffset; }
        public void SetContentOffset(GUIStyle style, Vector2 offset) { style.contentOffset = offset; }
        public void SetClipOffset(GUIStyle style, Vector2 offset) { style.Internal_clipOffset = offset; }

        public void Draw(GUIStyle style, Rect position, GUIContent content, int controlId)
        {
            style.Draw(position, content, controlId);
        }

        public void DrawWithTextSelection(GUIStyle style, Rect position, GUIContent content, int controlId, int first,
                                          int last, bool composition)
        {
            style.DrawWithTextSelection(position, content, controlId, first, last, composition);
        }

        public void DrawCursor(GUIStyle style, Rect position, GUIContent content, int controlId, int index)
        {
            style.DrawCursor(position, content, controlId, index);
        }
    }
}
