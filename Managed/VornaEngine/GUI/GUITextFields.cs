// Text fields, text areas and password fields, edited through the device's
// on-screen keyboard: a tap opens the keyboard with the field's text, and
// while it is open every repaint shows what it holds, until the user is done.
namespace VornaEngine
{
    public sealed partial class GUI
    {
        // --- Text fields ---

        public static string TextField(Rect position, string text)
        {
            return DoTextFieldFromString(position, text, false, -1, skin.textField);
        }

        public static string TextField(Rect position, string text, int maxLength)
        {
            return DoTextFieldFromString(position, text, false, maxLength, skin.textField);
        }

        public static string TextField(Rect position, string text, GUIStyle style)
        {
            return DoTextFieldFromString(position, text, false, -1, style);
        }

        // Edits multi-line, unlike the other text fields.
        public static string TextField(Rect position, string text, int maxLength, GUIStyle style)
        {
            return DoTextFieldFromString(position, text, true, maxLength, style);
        }

        // --- Text areas ---

        public static string TextArea(Rect position, string text)
        {
            return DoTextFieldFromString(position, text, true, -1, skin.textArea);
        }

        public static string TextArea(Rect position, string text, int maxLength)
        {
            return DoTextFieldFromString(position, text, true, maxLength, skin.textArea);
        }

        public static string TextArea(Rect position, string text, GUIStyle style)
        {
            return DoTextFieldFromString(position, text, true, -1, style);
        }

        // Edits single-line, unlike the other text areas.
        public static string TextArea(Rect position, string text, int maxLength, GUIStyle style)
        {
            return DoTextFieldFromString(position, text, false, maxLength, style);
        }

        // Single-line too; the content itself is left alone.
        public static string TextArea(Rect position, GUIContent content, int maxLength, GUIStyle style)
        {
            GUIContent shown = GUIContent.Temp(content.text, content.image);
            int id = GUIUtility.GetControlID(FocusType.Keyboard, position);
            DoTextField(position, id, shown, false, maxLength, style);
            return shown.text;
        }

        static string DoTextFieldFromString(Rect position, string text, bool multiline, int maxLength,
                                            GUIStyle style)
        {
            GUIContent content = GUIContent.Temp(text);
            int id = GUIUtility.GetControlID(FocusType.Keyboard, position);
            DoTextField(position, id, content, multiline, maxLength, style);
            return content.text;
        }

        // --- Password fields ---

        public static string PasswordField(Rect position, string password, char maskChar)
        {
            return PasswordField(position, password, maskChar, -1, skin.textField);
        }

        public static string PasswordField(Rect position, string password, char maskChar, int maxLength)
        {
            return PasswordField(position, password, maskChar, maxLength, skin.textField);
        }

        public static string PasswordField(Rect position, string password, char maskChar, GUIStyle style)
        {
            return PasswordField(position, password, maskChar, -1, style);
        }

        // The keyboard's text once the user is done with it, else the
        // password passed in; the field never draws it unmasked.
        public static string PasswordField(Rect position, string password, char maskChar, int maxLength,
                                           GUIStyle style)
        {
            GUIContent content = GUIContent.Temp(PasswordFieldMasked(password, maskChar));
            bool wasChanged = changed;
            changed = false;
            int id = GUIUtility.GetControlID(FocusType.Keyboard);
            DoTextField(position, id, content, false, maxLength, style, password, maskChar);
            string result = changed ? content.text : password;
            changed = changed || wasChanged;
            return result;
        }

        // One mask character per character of the password in the events
        // that draw or hit-test the field; the password itself in the others.
        internal static string PasswordFieldMasked(string password, char maskChar)
        {
            EventType type = Event.current.type;
            if (type == EventType.RepaintPass || type == EventType.MousePress)
                return "".PadRight(password.Length, maskChar);
            return password;
        }

        // --- The core ---

        internal static void DoTextField(Rect position, int id, GUIContent content, bool multiline, int maxLength,
                                         GUIStyle style)
        {
            DoTextField(position, id, content, multiline, maxLength, style, null, '\0');
        }

        // Edits content in place. secureText is the real password of a
        // password field (null for a plain one), which only the secure
        // keyboard receives; content then holds the text as the field shows it.
        internal static void DoTextField(Rect position, int id, GUIContent content, bool multiline, int maxLength,
                                         GUIStyle style, string secureText, char maskChar)
        {
            content.text = CutToLength(content.text, maxLength);
            GUIUtility.CheckOnGUI();
            TextEditor editor = (TextEditor)GUIUtility.ObtainStateObject(typeof(TextEditor), id);
            // A password field's editor holds the mask alone, so that no
            // editing path, the copy buffer least of all, meets the password.
            editor.isPassword = secureText != null;
            editor.content.text = editor.isPassword ? Mask(content.text, maskChar) : content.text;
            editor.SyncFromContent();
            editor.position = position;
            editor.style = style;
            editor.multiline = multiline;
            editor.controlId = id;
            editor.CheckKeyboardFocus();

            Event current = Event.current;
            switch (current.type)
            {
            case EventType.MousePress:
                if (!position.Contains(current.mousePosition))
                    break;
                GUIUtility.hotControl = id;
                if (hotTextFieldId != -1 && hotTextFieldId != id)
                {
                    // The other field stops following the keyboard; the
                    // keyboard itself stays up for this one.
                    TextEditor previous =
                        GUIUtility.PeekStateObject(typeof(TextEditor), hotTextFieldId) as TextEditor;
                    if (previous != null)
                        previous.keyboard = null;
                }
                hotTextFieldId = id;
                if (GUIUtility.keyboardControl != id)
                    GUIUtility.keyboardControl = id;
                editor.keyboard = TouchScreenKeyboard.Open(secureText ?? content.text,
                                                           TouchScreenKeyboardType.Default, true, multiline,
                                                           secureText != null);
                current.Use();
                break;
            case EventType.RepaintPass:
                if (editor.keyboard != null)
                {
                    content.text = CutToLength(editor.keyboard.text, maxLength);
                    if (editor.keyboard.done)
                    {
                        editor.keyboard = null;
                        changed = true;
                    }
                }
                string text = content.text;
                if (secureText != null)
                    content.text = PasswordFieldMasked(text, maskChar);
                style.Draw(position, content, id, false);
                content.text = text;
                break;
            }
        }

        // A negative maxLength is no limit.
        static string CutToLength(string text, int maxLength)
        {
            if (maxLength >= 0 && text != null && text.Length > maxLength)
                return text.Substring(0, maxLength);
            return text;
        }

        static string Mask(string text, char maskChar)
        {
            return "".PadRight(text != null ? text.Length : 0, maskChar);
        }
    }
}
