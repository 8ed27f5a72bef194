// Groups: a rectangle that becomes the origin and the clip of everything
// drawn until the matching EndGroup, with an optional background.
namespace VornaEngine
{
    public sealed partial class GUI
    {
        public static void BeginGroup(Rect position) { BeginGroup(position, GUIContent.none, GUIStyle.emptyStyle); }
        // A bare group at position: empty content, no style; later rectangles
        // are relative to it until EndGroup.
        public static void ControlWithStyleName(Rect position) { BeginGroup(position, GUIContent.none, GUIStyle.emptyStyle); }
        public static void BeginGroup(Rect position, string text) { BeginGroup(position, GUIContent.Temp(text), GUIStyle.emptyStyle); }
        public static void BeginGroup(Rect position, Texture image) { BeginGroup(position, GUIContent.Temp(image), GUIStyle.emptyStyle); }
        public static void BeginGroup(Rect position, GUIContent content) { BeginGroup(position, content, GUIStyle.emptyStyle); }
        public static void BeginGroup(Rect position, GUIStyle style) { BeginGroup(position, GUIContent.none, style); }
        public static void BeginGroup(Rect position, string text, GUIStyle style) { BeginGroup(position, GUIContent.Temp(text), style); }
        public static void BeginGroup(Rect position, Texture image, GUIStyle style) { BeginGroup(position, GUIContent.Temp(image), style); }

        // The id is passive and taken in every event, so that the ids inside
        // stay the same whether or not the group draws.
        public static void BeginGroup(Rect position, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(groupHint, FocusType.Passive);
            // The bare group (the shared empty content and style) has nothing
            // to show and leaves the pointer to what lies under it.
            if (!ReferenceEquals(content, GUIContent.none) || !ReferenceEquals(style, GUIStyle.emptyStyle))
            {
                Event current = Event.current;
                if (current.type == EventType.RepaintPass)
                    style.Draw(position, content, id);
                else if (position.Contains(current.mousePosition))
                    GUIUtility.mouseUsed = true;
            }
            GUIClip.Push(position, Vector2.zero, Vector2.zero, false);
        }

        public static void EndGroup()
        {
            GUIClip.Pop();
        }
    }
}
