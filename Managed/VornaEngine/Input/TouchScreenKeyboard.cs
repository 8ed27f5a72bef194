// The on-screen keyboard.
using System;
using System.Runtime.InteropServices;

namespace VornaEngine
{
    // What the keyboard's constructor hands the engine: five 4-byte values,
    // flags non-zero for true.
    [StructLayout(LayoutKind.Sequential)]
    public struct TouchScreenKeyboard_InternalConstructorHelperArguments
    {
        public int keyboardType;
        public int autocorrection;
        public int multiline;
        public int secure;
        public int alert;
    }

    public sealed partial class TouchScreenKeyboard
    {
        // The engine's keyboard record; read by the engine, so it stays the
        // first field.
        IntPtr keyboardWrapper;

        public TouchScreenKeyboard(string text, int keyboardType, bool autocorrection, bool multiline, bool secure,
                                   bool alert, string textPlaceholder)
        {
            TouchScreenKeyboard_InternalConstructorHelperArguments arguments;
            arguments.keyboardType = keyboardType;
            arguments.autocorrection = autocorrection ? 1 : 0;
            arguments.multiline = multiline ? 1 : 0;
            arguments.secure = secure ? 1 : 0;
            arguments.alert = alert ? 1 : 0;
            TouchScreenKeyboard_InternalConstructorHelper(this, ref arguments, text, textPlaceholder);
        }

        ~TouchScreenKeyboard() { Destroy(); }

        public static TouchScreenKeyboard Open(string text, int keyboardType = 0, bool autocorrection = true,
                                               bool multiline = false, bool secure = false, bool alert = false,
                                               string textPlaceholder = "")
        {
            return new TouchScreenKeyboard(text, keyboardType, autocorrection, multiline, secure, alert,
                                           textPlaceholder);
        }
    }

    // The older name of the keyboard; it holds the same record.
    public sealed partial class iPhoneKeyboard
    {
        IntPtr keyboardWrapper;

        ~iPhoneKeyboard() { Destroy(); }
    }
}
