// The on-screen keyboard.
using System;
using System.Runtime.InteropServices;

namespace VornaEngine
{
    // The platform's keyboard layouts, by its numbers.
    public enum TouchScreenKeyboardType
    {
        Default = 0,
        ASCIICapable = 1,
        NumbersAndPunctuation = 2,
        URL = 3,
        NumberPad = 4,
        PhonePad = 5,
        NamePhonePad = 6,
        EmailAddress = 7,
    }

    // What the keyboard's constructor hands the engine: five 4-byte values in
    // this order, each flag 0 or 1.
    [StructLayout(LayoutKind.Sequential)]
    public struct TouchScreenKeyboard_InternalConstructorHelperArguments
    {
        public uint keyboardType;
        public uint autocorrection;
        public uint multiline;
        public uint secure;
        public uint alert;
    }

    public sealed partial class TouchScreenKeyboard
    {
        // The engine's keyboard record; read by the engine, so it stays the
        // first field. Zero once destroyed.
        IntPtr keyboardWrapper;

        public TouchScreenKeyboard(string text, TouchScreenKeyboardType keyboardType, bool autocorrection,
                                   bool multiline, bool secure, bool alert, string textPlaceholder)
        {
            TouchScreenKeyboard_InternalConstructorHelperArguments arguments;
            arguments.keyboardType = (uint)keyboardType;
            arguments.autocorrection = autocorrection ? 1u : 0u;
            arguments.multiline = multiline ? 1u : 0u;
            arguments.secure = secure ? 1u : 0u;
            arguments.alert = alert ? 1u : 0u;
            TouchScreenKeyboard_InternalConstructorHelper(this, ref arguments, text, textPlaceholder);
        }

        // The collector's finaliser thread: the engine frees the record only.
        ~TouchScreenKeyboard() { Destroy(); }

        public static TouchScreenKeyboard Open(string text, TouchScreenKeyboardType keyboardType, bool autocorrection,
                                               bool multiline, bool secure)
        {
            return new TouchScreenKeyboard(text, keyboardType, autocorrection, multiline, secure, false, "");
        }

        public static TouchScreenKeyboard Open(string text, TouchScreenKeyboardType keyboardType, bool autocorrection,
                                               bool multiline, bool secure, bool alert, string textPlaceholder)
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
