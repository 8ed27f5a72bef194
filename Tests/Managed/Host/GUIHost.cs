// The test-only GUI calls of vorna_managed_tests (see HostGUICalls.cpp).
using System.Runtime.CompilerServices;
using VornaEngine;

namespace VornaTests
{
    public static class GUIHost
    {
        // The engine's GUI manager, which runs the GUI passes of the script
        // behaviours added from here on; Stop goes back to a lone GUI state.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void StartGUIManager();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void StopGUIManager();

        // One event dispatched to every GUI behaviour (after a layout pass
        // for those that use layout).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SendGUIEvent(int type, float x, float y, int keyCode, int modifiers);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RepaintGUI();
        // A key event with a character, the pointer at x, y.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SendGUICharacter(int type, int character, float x, float y);
        // Whether the behaviour gets a layout pass before each event (it
        // does unless told otherwise).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetUseGUILayout(MonoBehaviour behaviour, bool on);

        // --- The native GUI state, read directly ---
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int NativeDepth();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool NativeChanged();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int NativeOnGUIDepth();
        // 0 colour, 1 background colour, 2 content colour.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void NativeColor(int which, out Color colour);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int NativeKeyboardControl();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetNativeKeyboardControl(int id);
        // -1 without windows.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int NativeFocusedWindow();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetNativeFocusedWindow(int id);
        // The windows front to back as "id:depth ...", then "modal id:depth".
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string NativeWindows();
        // The running pass's tab navigation; zeros outside a pass.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void NativeTabFields(out int scan, out int first, out int previous, out int next,
                                                  out int last);
        // The running pass's cursor, -1 outside a pass.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int NativeTableCursor();
        // Entry index's rectangle; x = -2 when there is no such entry.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void NativeEntryRect(int index, out Rect rect);
        // The id the next new control gets.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int NativeNextId();
        // A fresh clip stack with the identity matrix: the screen entry
        // alone, or no entry at all.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ResetClip(bool withBase);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int NativeClipCount();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool InputTextFieldFlag();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetInputTextFieldFlag(bool on);

        // --- What the GUI draws, and the drawing's test hooks ---
        // Records every texture quad and text the GUI draws from now on
        // (false stops and forgets).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RecordDrawing(bool on);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int DrawnCount();
        // Kind 0 a texture quad (its text null), 1 a text, 2 a
        // Graphics.DrawTexture record; colour bytes r, g, b, a (a text's
        // colour is its first vertex's)
        // from the low byte up.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string Drawn(int index, out int kind, out Rect rect, out int texture, out int colour);
        // Kind 2 (a Graphics.DrawTexture record): its source and material id.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DrawnSource(int index, out Rect source, out int material);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Font NativeDefaultFont();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetStateBackground(GUIStyleState state, Texture texture);
        // A style's fixed width, which scripts cannot set.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetFixedWidth(GUIStyle style, float value);
        // The image position has no setter for scripts; its serialized data sets it.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetImagePosition(GUIStyle style, int value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool StyleRichText(GUIStyle style);
        // --- A real frame (a run with --gl WIDTHxHEIGHT, HostPixelCalls.cpp) ---
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool HasFrame();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ClearFrame(float r, float g, float b);
        // 0xRRGGBB at x, y from the top left; -1 outside the frame.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int FramePixel(int x, int y);
        // "match", or how the frame differs from the expected image (a file
        // of Tests/Fixtures/IMGUI) by more than tolerance in a channel.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string CompareFrame(string name, int tolerance);
        // A 4 x 4 GL texture of 0xRRGGBB made outside the engine: its name.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int MakeGLTexture(int rgb);
        // A GL buffer's name, which is not a texture's.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int MakeGLBuffer();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DeleteGLTexture(int name);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsGLTexture(int name);
        // Every style's native line height; 0 gives the font's back.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetLineHeight(float value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetCursorFlashOffset(float seconds);
        // The built-in resources of the demo's data folder from now on.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void UseDemoBuiltinResources();
        // A static font: size 16, line spacing 20, letters 10 wide, space 5.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Font MakeFixtureFont();
    }
}
