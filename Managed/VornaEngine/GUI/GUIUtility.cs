// The service class under the immediate-mode controls: control ids, the hot
// and keyboard controls, per-control state objects, the framing of every
// GUI pass of a script behaviour, the guard against GUI calls outside a
// pass, and the conversions between GUI and screen space.
using System;
using System.Collections.Generic;

namespace VornaEngine
{
    // How a control takes part in keyboard focus when it asks for its id.
    public enum FocusType
    {
        // Takes a pending control name; skipped by tab navigation.
        Native = 0,
        // Takes a pending name, takes part in tab navigation, records its rectangle.
        Keyboard = 1,
        // Never focused and never named.
        Passive = 2,
    }

    public sealed partial class GUIUtility
    {
        // What the guard says when a GUI call is made outside OnGUI.
        internal const string kOutsideOnGUIMessage = "You can only call GUI functions from inside OnGUI.";

        // The skin mode of the pass that runs, handed to the default-skin query.
        internal static int currentSkinMode;
        // The behaviour whose pass runs; its layout cache is selected again at
        // the end of the pass.
        internal static int passOwnerId;

        // --- Control ids ---

        // Most requests of a pass meet their control again at the table's
        // position: the raw call answers those without the runtime's
        // transition, and 0 (never an id) sends the rest to the full call.
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.AggressiveInlining)]
        public static int GetControlID(int hint, FocusType focus)
        {
            int id = Internal_GetKnownControlID(hint, focus);
            return id != 0 ? id : Internal_GetControlID(hint, focus);
        }

        public static int GetControlID(FocusType focus)
        {
            return GetControlID(0, focus);
        }

        // A null content throws before any id is taken.
        public static int GetControlID(GUIContent contents, FocusType focus)
        {
            return GetControlID(contents.ContentHash(), focus);
        }

        public static int GetControlID(FocusType focus, Rect position)
        {
            return Internal_GetNextControlID2(0, focus, position);
        }

        public static int GetControlID(int hint, FocusType focus, Rect position)
        {
            return Internal_GetNextControlID2(hint, focus, position);
        }

        public static int GetControlID(GUIContent contents, FocusType focus, Rect position)
        {
            return Internal_GetNextControlID2(contents.ContentHash(), focus, position);
        }

        static int Internal_GetNextControlID2(int hint, FocusType focusType, Rect rect)
        {
            return INTERNAL_CALL_Internal_GetNextControlID2(hint, focusType, ref rect);
        }

        // --- Hot control and state objects ---

        public static int hotControl
        {
            get { return Internal_GetHotControl(); }
            set { Internal_SetHotControl(value); }
        }

        public static object ObtainStateObject(Type t, int controlID)
        {
            return GUIControlStates.ObtainStateObject(t, controlID);
        }

        // The state object of type t kept for the control, made with its
        // parameterless constructor on the first request.
        public static object GetStateObject(Type t, int controlID)
        {
            return GUIControlStates.ObtainStateObject(t, controlID);
        }

        public static object PeekStateObject(Type t, int controlID)
        {
            return GUIControlStates.PeekStateObject(t, controlID);
        }

        // --- The pass ---
        // The engine calls these three by name around a behaviour's OnGUI.

        static void BeginGUI(int skinMode, int instanceID, int useGUILayout)
        {
            currentSkinMode = skinMode;
            passOwnerId = instanceID;
            // Every pass starts with the default skin; a script that wants
            // another assigns it in each pass.
            GUI.skin = null;
            if (useGUILayout != 0)
            {
                GUILayoutUtility.SelectCache(instanceID, false);
                GUILayoutUtility.BeginPass(instanceID);
            }
            GUI.changed = false;
        }

        static void EndGUI(int layoutType)
        {
            try
            {
                Event current = Event.current;
                if (current != null && current.type == EventType.LayoutPass)
                {
                    switch (layoutType)
                    {
                    case 1:
                        GUILayoutUtility.RunLayout();
                        break;
                    case 2:
                        GUILayoutUtility.RunLayoutFullScreen();
                        break;
                    }
                }
                GUILayoutUtility.SelectCache(passOwnerId, false);
                GUIContent.ClearStaticCache();
            }
            finally
            {
                Internal_ExitGUI();
            }
        }

        // True when the exception is the GUI's own way out of a pass: the abort
        // itself, or the abort wrapped once (as an invocation wraps it).
        static bool EndGUIFromException(Exception exception)
        {
            if (exception == null)
                return false;
            if (!(exception is GUIAbortException) && !(exception.InnerException is GUIAbortException))
                return false;
            Internal_ExitGUI();
            return true;
        }

        // Leaves the GUI method at once; the pass ends without an error.
        public static void AbortGUI()
        {
            throw new GUIAbortException();
        }

        internal static void CheckOnGUI()
        {
            if (Internal_GetGUIDepth() <= 0)
                throw new ArgumentException(kOutsideOnGUIMessage);
        }

        // --- Skins ---

        internal static GUISkin QueryDefaultSkin()
        {
            return Internal_GetDefaultSkin(currentSkinMode) as GUISkin;
        }

        internal static GUISkin QueryBuiltinSkin(int skin)
        {
            return Internal_GetBuiltinSkin(skin) as GUISkin;
        }

        // --- GUI and screen space ---

        public static Vector2 GuiPointToScreen(Vector2 guiPoint)
        {
            return GUIClip.Unclip(guiPoint);
        }

        public static Rect GuiRectToScreen(Rect guiRect)
        {
            Vector2 corner = GUIClip.Unclip(new Vector2(guiRect.x, guiRect.y));
            return new Rect(corner.x, corner.y, guiRect.width, guiRect.height);
        }

        public static Vector2 ScreenPointToGui(Vector2 screenPoint)
        {
            return GUIClip.Clip(screenPoint);
        }

        public static Rect ScreenRectToGui(Rect screenRect)
        {
            Vector2 corner = GUIClip.Clip(new Vector2(screenRect.x, screenRect.y));
            return new Rect(corner.x, corner.y, screenRect.width, screenRect.height);
        }

        // The pivot is taken on the screen with the matrix reset, so that the
        // rotation turns about the point where the pivot is drawn.
        public static void RotateAroundPivot(float angle, Vector2 pivotPoint)
        {
            Matrix4x4 matrix = GUI.matrix;
            GUI.matrix = Matrix4x4.identity;
            Vector2 screen = GUIClip.Unclip(pivotPoint);
            Vector3 pivot = new Vector3(screen.x, screen.y, 0f);
            Matrix4x4 turn = Matrix4x4.TRS(pivot, Quaternion.Euler(0f, 0f, angle), Vector3.one) *
                             Matrix4x4.TRS(-pivot, Quaternion.identity, Vector3.one);
            GUI.matrix = turn * matrix;
        }

        // Unlike the rotation, the pivot is taken through the matrix in force.
        public static void ScaleAroundPivot(Vector2 scale, Vector2 pivotPoint)
        {
            Matrix4x4 matrix = GUI.matrix;
            Vector2 screen = GUIClip.Unclip(pivotPoint);
            Vector3 pivot = new Vector3(screen.x, screen.y, 0f);
            Matrix4x4 stretch = Matrix4x4.TRS(pivot, Quaternion.identity, new Vector3(scale.x, scale.y, 1f)) *
                                Matrix4x4.TRS(-pivot, Quaternion.identity, Vector3.one);
            GUI.matrix = stretch * matrix;
        }
    }

    // The state objects of controls, by control id. An entry is replaced by a
    // request for another type under its id, never removed.
    internal static class GUIControlStates
    {
        static readonly Dictionary<int, object> statesById = new Dictionary<int, object>();

        // The object of exactly that type under the id, made with the type's
        // parameterless constructor when there is none; a type that has none
        // throws and nothing is stored.
        internal static object ObtainStateObject(Type t, int controlID)
        {
            object state;
            if (statesById.TryGetValue(controlID, out state) && state != null && state.GetType() == t)
                return state;
            state = Activator.CreateInstance(t);
            statesById[controlID] = state;
            return state;
        }

        // The object under the id when it is of the type (or derived); null
        // when it is of another type or the id has none.
        internal static object PeekStateObject(Type t, int controlID)
        {
            object state;
            if (!statesById.TryGetValue(controlID, out state))
                return null;
            return t.IsInstanceOfType(state) ? state : null;
        }
    }
}
