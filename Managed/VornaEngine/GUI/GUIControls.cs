// The simplest controls: labels, boxes, buttons, repeat buttons and textures
// drawn into a rectangle. Each family's overloads only choose the content
// and the style; one core per family does the work.
namespace VornaEngine
{
    // How a texture fills a rectangle of another shape.
    public enum ScaleMode
    {
        StretchToFill = 0,
        ScaleAndCrop = 1,
        ScaleToFit = 2,
    }

    public sealed partial class GUI
    {
        // --- Labels: drawn natively, no control id, no pass check ---

        public static void Label(Rect position, string text) { Label(position, GUIContent.Temp(text), currentSkin.label); }
        public static void Label(Rect position, Texture image) { Label(position, GUIContent.Temp(image), currentSkin.label); }
        public static void Label(Rect position, GUIContent content) { Label(position, content, currentSkin.label); }
        public static void Label(Rect position, string text, GUIStyle style) { Label(position, GUIContent.Temp(text), style); }
        public static void Label(Rect position, Texture image, GUIStyle style) { Label(position, GUIContent.Temp(image), style); }

        public static void Label(Rect position, GUIContent content, GUIStyle style)
        {
            DoLabel(position, content, style.m_Ptr);
        }

        static void DoLabel(Rect position, GUIContent content, System.IntPtr style)
        {
            INTERNAL_CALL_DoLabel(ref position, content, style);
        }

        // --- Boxes ---

        public static void Box(Rect position, string text) { Box(position, GUIContent.Temp(text), currentSkin.box); }
        public static void Box(Rect position, Texture image) { Box(position, GUIContent.Temp(image), currentSkin.box); }
        public static void Box(Rect position, GUIContent content) { Box(position, content, currentSkin.box); }
        public static void Box(Rect position, string text, GUIStyle style) { Box(position, GUIContent.Temp(text), style); }
        public static void Box(Rect position, Texture image, GUIStyle style) { Box(position, GUIContent.Temp(image), style); }

        // A passive id in every event, so that the ids after a box do not
        // depend on whether it draws.
        public static void Box(Rect position, GUIContent content, GUIStyle style)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(boxHint, FocusType.Passive);
            if (Event.current.type == EventType.RepaintPass)
                style.Draw(position, content, id);
        }

        // --- Buttons: handled natively ---

        public static bool Button(Rect position, string text) { return Button(position, GUIContent.Temp(text), currentSkin.button); }
        public static bool Button(Rect position, Texture image) { return Button(position, GUIContent.Temp(image), currentSkin.button); }
        public static bool Button(Rect position, GUIContent content) { return Button(position, content, currentSkin.button); }
        public static bool Button(Rect position, string text, GUIStyle style) { return Button(position, GUIContent.Temp(text), style); }
        public static bool Button(Rect position, Texture image, GUIStyle style) { return Button(position, GUIContent.Temp(image), style); }

        public static bool Button(Rect position, GUIContent content, GUIStyle style)
        {
            return DoButton(position, content, style.m_Ptr);
        }

        static bool DoButton(Rect position, GUIContent content, System.IntPtr style)
        {
            return INTERNAL_CALL_DoButton(ref position, content, style);
        }

        // --- Repeat buttons: true on every repaint while held over ---

        public static bool RepeatButton(Rect position, string text)
        {
            return DoRepeatButton(position, GUIContent.Temp(text), currentSkin.button, FocusType.Native);
        }
        public static bool RepeatButton(Rect position, Texture image)
        {
            return DoRepeatButton(position, GUIContent.Temp(image), currentSkin.button, FocusType.Native);
        }
        public static bool RepeatButton(Rect position, GUIContent content)
        {
            return DoRepeatButton(position, content, currentSkin.button, FocusType.Native);
        }
        public static bool RepeatButton(Rect position, string text, GUIStyle style)
        {
            return DoRepeatButton(position, GUIContent.Temp(text), style, FocusType.Native);
        }
        public static bool RepeatButton(Rect position, Texture image, GUIStyle style)
        {
            return DoRepeatButton(position, GUIContent.Temp(image), style, FocusType.Native);
        }
        public static bool RepeatButton(Rect position, GUIContent content, GUIStyle style)
        {
            return DoRepeatButton(position, content, style, FocusType.Native);
        }

        internal static bool DoRepeatButton(Rect position, GUIContent content, GUIStyle style, FocusType focusType)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(repeatButtonHint, focusType, position);
            Event current = Event.current;
            switch (current.GetTypeForControl(id))
            {
                case EventType.MousePress:
                    if (position.Contains(current.mousePosition))
                    {
                        GUIUtility.hotControl = id;
                        current.Use();
                    }
                    return false;
                case EventType.MouseRelease:
                    if (GUIUtility.hotControl == id)
                    {
                        GUIUtility.hotControl = 0;
                        current.Use();
                        return position.Contains(current.mousePosition);
                    }
                    return false;
                case EventType.RepaintPass:
                    style.Draw(position, content, id);
                    return id == GUIUtility.hotControl && position.Contains(current.mousePosition);
                default:
                    return false;
            }
        }

        // --- Textures ---

        public static void DrawTexture(Rect position, Texture image)
        {
            DrawTexture(position, image, ScaleMode.StretchToFill);
        }

        public static void DrawTexture(Rect position, Texture image, ScaleMode scaleMode)
        {
            DrawTexture(position, image, scaleMode, true);
        }

        public static void DrawTexture(Rect position, Texture image, ScaleMode scaleMode, bool alphaBlend)
        {
            DrawTexture(position, image, scaleMode, alphaBlend, 0f);
        }

        public static void DrawTexture(Rect position, Texture image, ScaleMode scaleMode, bool alphaBlend,
                                       float imageAspect)
        {
            InternalDrawTextureArguments arguments = new InternalDrawTextureArguments();
            if (Event.current.type != EventType.RepaintPass)
                return;
            if (image == null)
            {
                Debug.LogLevel1("GUI.DrawTexture: the texture is null; nothing is drawn");
                return;
            }
            if (imageAspect == 0f)
                imageAspect = (float)image.width / (float)image.height;
            Material material = alphaBlend ? blendMaterial : blitMaterial;
            float destAspect = position.width / position.height;
            arguments.texture = image;
            arguments.leftBorder = 0;
            arguments.rightBorder = 0;
            arguments.topBorder = 0;
            arguments.bottomBorder = 0;
            arguments.color = color;
            arguments.mat = material;
            Rect screen, source;
            if (!ScaledTextureRects(position, scaleMode, imageAspect, destAspect, out screen, out source))
                return;
            arguments.screenRect = screen;
            arguments.sourceRect = source;
            Graphics.DrawTexture(ref arguments);
        }

        // The screen and source rectangles of a scale mode; false (both
        // untouched) for a mode that draws nothing.
        internal static bool ScaledTextureRects(Rect position, ScaleMode scaleMode, float imageAspect,
                                                ref Rect outScreenRect, ref Rect outSourceRect)
        {
            Rect screen, source;
            if (!ScaledTextureRects(position, scaleMode, imageAspect, position.width / position.height, out screen,
                                    out source))
                return false;
            outScreenRect = screen;
            outSourceRect = source;
            return true;
        }

        static bool ScaledTextureRects(Rect position, ScaleMode scaleMode, float imageAspect, float destAspect,
                                       out Rect screen, out Rect source)
        {
            screen = position;
            source = new Rect(0f, 0f, 1f, 1f);
            switch (scaleMode)
            {
                case ScaleMode.StretchToFill:
                    return true;
                case ScaleMode.ScaleAndCrop:
                    if (imageAspect < destAspect)
                    {
                        float s = imageAspect / destAspect;
                        source = new Rect(0f, (1f - s) * 0.5f, 1f, s);
                    }
                    else
                    {
                        float s = destAspect / imageAspect;
                        source = new Rect(0.5f - s * 0.5f, 0f, s, 1f);
                    }
                    return true;
                case ScaleMode.ScaleToFit:
                    if (imageAspect < destAspect)
                    {
                        float s = imageAspect / destAspect;
                        screen = new Rect(position.xMin + position.width * (1f - s) * 0.5f, position.yMin,
                                          s * position.width, position.height);
                    }
                    else
                    {
                        float s = destAspect / imageAspect;
                        screen = new Rect(position.xMin, position.yMin + position.height * (1f - s) * 0.5f,
                                          position.width, s * position.height);
                    }
                    return true;
                default:
                    return false;
            }
        }

        // The part of the image that texCoords gives (0 to 1 across it),
        // stretched over position and alpha-blended: the HUD's scrolling
        // tapes draw this way.
        public static void DrawTexturePart(Rect position, Texture image, Rect texCoords)
        {
            DrawTextureWithTexCoords(position, image, texCoords, true);
        }

        public static void DrawTextureWithTexCoords(Rect position, Texture image, Rect texCoords)
        {
            DrawTextureWithTexCoords(position, image, texCoords, true);
        }

        // No null check here: the native drawing reports a missing texture.
        public static void DrawTextureWithTexCoords(Rect position, Texture image, Rect texCoords, bool alphaBlend)
        {
            if (Event.current.type != EventType.RepaintPass)
                return;
            InternalDrawTextureArguments arguments = new InternalDrawTextureArguments();
            arguments.screenRect = position;
            arguments.texture = image;
            arguments.sourceRect = texCoords;
            arguments.color = color;
            arguments.mat = alphaBlend ? blendMaterial : blitMaterial;
            Graphics.DrawTexture(ref arguments);
        }
    }
}
