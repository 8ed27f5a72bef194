// GUI and input events.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VornaEngine
{
    public enum EventType
    {
        MousePress = 0,
        MouseRelease = 1,
        MouseMove = 2,
        MouseDrag = 3,
        KeyPress = 4,
        KeyRelease = 5,
        // Routed like the key events; its delta stays in screen units.
        PointerWheel = 6,
        RepaintPass = 7,
        LayoutPass = 8,
        // Filtered like a press or release: seen only inside the clip.
        DropHover = 9,
        DropRelease = 10,
        Ignored = 11,
        Consumed = 12,
        // Command events carry their command's name.
        CommandCheck = 13,
        CommandRun = 14,
    }

    [Flags]
    public enum EventModifiers
    {
        None = 0,
        Shift = 1,
        Control = 2,
        Alt = 4,
        Command = 8,
        Numeric = 16,
        CapsLock = 32,
        FunctionKey = 64,
    }

    // What the GUI's exit raises to unwind the GUI pass.
    public sealed class GUIAbortException : Exception
    {
        public GUIAbortException() { HResult = unchecked((int)0x80131500); }
    }

    // Sequential, so that the native event's address stays the first field.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class Event
    {
        // The native event; read by the engine, so it stays the first field.
        IntPtr m_Ptr;
        // An event made over the engine's own native event only views it.
        bool m_OwnsPtr;

        static Event s_Current;
        static Event s_MasterEvent;
        static Dictionary<string, int> s_KeyNames;
        static Dictionary<string, KeyCode> s_KeyCodeNames;

        public Event() { m_OwnsPtr = true; Init(); }

        public Event(Event other)
        {
            if (other == null)
                throw new ArgumentException("Event to copy from is null.");
            m_OwnsPtr = true;
            InitCopy(other);
        }

        internal Event(IntPtr ptr) { InitPtr(ptr); }
        ~Event() { if (m_OwnsPtr) Cleanup(); }

        public Vector2 mousePosition
        {
            get { Vector2 value; Internal_GetMousePosition(out value); return value; }
            set { Internal_SetMousePosition(value); }
        }

        public Vector2 delta
        {
            get { Vector2 value; Internal_GetMouseDelta(out value); return value; }
            set { Internal_SetMouseDelta(value); }
        }

        void Internal_SetMousePosition(Vector2 value) { INTERNAL_CALL_Internal_SetMousePosition(this, ref value); }
        void Internal_SetMouseDelta(Vector2 value) { INTERNAL_CALL_Internal_SetMouseDelta(this, ref value); }

        // Events carry no ray on this platform.
        public Ray pointerRay
        {
            get { return new Ray(Vector3.up, Vector3.up); }
            set {}
        }

        public bool shiftDown { get { return HasModifier(EventModifiers.Shift); } set { SetModifier(EventModifiers.Shift, value); } }
        public bool controlDown { get { return HasModifier(EventModifiers.Control); } set { SetModifier(EventModifiers.Control, value); } }
        public bool altDown { get { return HasModifier(EventModifiers.Alt); } set { SetModifier(EventModifiers.Alt, value); } }
        public bool commandDown { get { return HasModifier(EventModifiers.Command); } set { SetModifier(EventModifiers.Command, value); } }
        public bool capsLockOn { get { return HasModifier(EventModifiers.CapsLock); } set { SetModifier(EventModifiers.CapsLock, value); } }
        public bool numericKey { get { return HasModifier(EventModifiers.Numeric); } set { SetModifier(EventModifiers.Numeric, value); } }
        public bool isFunctionKey { get { return HasModifier(EventModifiers.FunctionKey); } }

        bool HasModifier(EventModifiers bit) { return (modifiers & bit) != 0; }

        void SetModifier(EventModifiers bit, bool on)
        {
            EventModifiers value = modifiers;
            modifiers = on ? value | bit : value & ~bit;
        }

        // The event the GUI is handling. Setting null goes back to the master
        // event; the native side always learns the new one.
        public static Event currentEvent
        {
            get { return s_Current; }
            set
            {
                s_Current = value ?? s_MasterEvent;
                Internal_SetNativeEvent(s_Current.m_Ptr);
            }
        }

        public static Event current
        {
            get { return currentEvent; }
            set { currentEvent = value; }
        }

        // Called by the engine before it hands the GUI an event of its own.
        static void Internal_MakeMasterEventCurrent()
        {
            if (s_MasterEvent == null)
                s_MasterEvent = new Event();
            s_Current = s_MasterEvent;
            Internal_SetNativeEvent(s_MasterEvent.m_Ptr);
        }

        public bool isKeyEvent { get { return IsKey(type); } }
        public bool isMouseEvent { get { return IsMouse(type); } }

        // A key press from a key string: modifier prefixes ("#" shift,
        // "^" control, "&" alt, "%" command), then a key name, one character
        // or a KeyCode member's name, in any case.
        public static Event ParseKeyEvent(string key)
        {
            Event parsed = new Event();
            parsed.type = EventType.KeyPress;
            if (string.IsNullOrEmpty(key))
                return parsed;

            int start = 0;
            EventModifiers prefix = EventModifiers.None;
            for (; start < key.Length; ++start)
            {
                char c = key[start];
                if (c == '#')
                    prefix |= EventModifiers.Shift;
                else if (c == '^')
                    prefix |= EventModifiers.Control;
                else if (c == '&')
                    prefix |= EventModifiers.Alt;
                else if (c == '%')
                    prefix |= EventModifiers.Command;
                else
                    break;
            }
            parsed.modifiers = prefix;
            string rest = key.Substring(start).ToLowerInvariant();

            int entry;
            if (KeyNames().TryGetValue(rest, out entry))
            {
                ApplyKeyName(parsed, entry);
            }
            else if (rest.Length == 1)
            {
                parsed.character = rest[0];
                parsed.keyCode = (KeyCode)rest[0];
                if (parsed.modifiers != EventModifiers.None)
                    parsed.character = '\0';
            }
            else
            {
                KeyCode code;
                if (KeyCodeNames().TryGetValue(rest, out code))
                    parsed.keyCode = code;
                else
                    Debug.LogLevel2(StringFormatHelper.Format(
                        "Key string names no key: \"{0}\" is neither a key name nor a KeyCode member", rest));
            }
            return parsed;
        }

        // Entry by entry: 0 to 16 the keypad, 17 to 29 the arrows, navigation
        // and editing keys, 30 tab, 31 to 45 the F-keys, 46 escape, 47
        // return, 48 space.
        static readonly string[] s_KeyNameList =
        {
            "[0]", "[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]", "[9]",
            "[.]", "[/]", "[-]", "[+]", "equals", "[=]", "enter",
            "up", "down", "left", "right", "insert", "home", "end",
            "page down", "page up", "pgup", "pgdn", "backspace", "delete",
            "tab",
            "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "f13", "f14", "f15",
            "escape", "return", "space",
        };

        static Dictionary<string, int> KeyNames()
        {
            if (s_KeyNames == null)
            {
                var names = new Dictionary<string, int>(s_KeyNameList.Length);
                for (int i = 0; i < s_KeyNameList.Length; ++i)
                    names.Add(s_KeyNameList[i], i);
                s_KeyNames = names;
            }
            return s_KeyNames;
        }

        // Lower-cased member names; numbers and lists of names are no names.
        static Dictionary<string, KeyCode> KeyCodeNames()
        {
            if (s_KeyCodeNames == null)
            {
                var names = new Dictionary<string, KeyCode>();
                foreach (KeyCode code in Enum.GetValues(typeof(KeyCode)))
                    names[code.ToString().ToLowerInvariant()] = code;
                s_KeyCodeNames = names;
            }
            return s_KeyCodeNames;
        }

        static void ApplyKeyName(Event parsed, int entry)
        {
            EventModifiers function = EventModifiers.FunctionKey;
            if (entry <= 9)
            {
                parsed.character = (char)('0' + entry);
                parsed.keyCode = KeyCode.Keypad0 + entry;
                return;
            }
            switch (entry)
            {
            case 10: parsed.character = '.'; parsed.keyCode = KeyCode.KeypadPeriod; return;
            case 11: parsed.character = '/'; parsed.keyCode = KeyCode.KeypadDivide; return;
            case 12: parsed.character = '-'; parsed.keyCode = KeyCode.KeypadMinus; return;
            case 13: parsed.character = '+'; parsed.keyCode = KeyCode.KeypadPlus; return;
            case 14:
            case 15: parsed.character = '='; parsed.keyCode = KeyCode.KeypadEquals; return;
            case 16: parsed.character = '\n'; parsed.keyCode = KeyCode.KeypadEnter; return;
            case 17: parsed.keyCode = KeyCode.UpArrow; break;
            case 18: parsed.keyCode = KeyCode.DownArrow; break;
            case 19: parsed.keyCode = KeyCode.LeftArrow; break;
            case 20: parsed.keyCode = KeyCode.RightArrow; break;
            case 21: parsed.keyCode = KeyCode.Insert; break;
            case 22: parsed.keyCode = KeyCode.Home; break;
            case 23: parsed.keyCode = KeyCode.End; break;
            case 24:
            case 27: parsed.keyCode = KeyCode.PageDown; break;
            case 25:
            case 26: parsed.keyCode = KeyCode.PageUp; break;
            case 28: parsed.keyCode = KeyCode.Backspace; break;
            case 29: parsed.keyCode = KeyCode.Delete; break;
            case 30: parsed.keyCode = KeyCode.Tab; return;
            case 46: parsed.keyCode = KeyCode.Escape; return;
            case 47:
                parsed.character = '\n';
                parsed.keyCode = KeyCode.Return;
                parsed.modifiers &= ~function;
                return;
            case 48:
                parsed.character = ' ';
                parsed.keyCode = KeyCode.Space;
                parsed.modifiers &= ~function;
                return;
            default: parsed.keyCode = KeyCode.F1 + (entry - 31); break;
            }
            parsed.modifiers |= function;
        }

        // Key events by key code, pointer events by position, both with the
        // modifiers; the type is the one the GUI lets through. Only the type
        // asks the GUI; the other fields are read from the native event in
        // place, since a dictionary keyed by events hashes and compares
        // them on every look-up.
        static bool IsKey(EventType t) { return t == EventType.KeyPress || t == EventType.KeyRelease; }
        static bool IsMouse(EventType t) { return t >= EventType.MousePress && t <= EventType.MouseDrag; }

        // The native event's leading fields in their native order; the
        // engine asserts the offsets on its side.
        [StructLayout(LayoutKind.Sequential)]
        struct NativeFields
        {
            public int type;
            public Vector2 mousePosition;
            public Vector2 delta;
            public int button;
            public int modifiers;
            public float pressure;
            public int clickCount;
            public ushort character;
            public ushort keyCode;
        }

        public override unsafe int GetHashCode()
        {
            // Reading the type first raises for an event without a native
            // event, so the address is valid below.
            EventType t = type;
            NativeFields* fields = (NativeFields*)m_Ptr;
            int hash = 1;
            if (IsKey(t))
                hash = fields->keyCode;
            else if (IsMouse(t))
                hash = fields->mousePosition.GetHashCode();
            return (hash * 37) | fields->modifiers;
        }

        public override unsafe bool Equals(object obj)
        {
            if (obj == null)
                return false;
            if (ReferenceEquals(this, obj))
                return true;
            if (obj.GetType() != GetType())
                return false;
            Event other = (Event)obj;
            // Both types in one call, this event's first; either without a
            // native event raises there.
            long types = Internal_GetTypePair(other);
            EventType t = (EventType)(int)(types >> 32);
            if ((int)t != (int)types)
                return false;
            NativeFields* mine = (NativeFields*)m_Ptr;
            NativeFields* theirs = (NativeFields*)other.m_Ptr;
            if (mine->modifiers != theirs->modifiers)
                return false;
            if (IsKey(t))
                return mine->keyCode == theirs->keyCode;
            if (IsMouse(t))
                return mine->mousePosition == theirs->mousePosition;
            return false;
        }

        public override string ToString()
        {
            if (isKeyEvent)
            {
                if (character == '\0')
                    return StringFormatHelper.Format("Event:{0}   Modifiers:{1}   KeyCode:{2}", type, modifiers,
                                                     keyCode);
                // The pattern holds the character itself: its braces must
                // reach the text as they are.
                string text = "Event:" + type + "   Character:'" + character + "'   Modifiers:" + modifiers +
                              "   KeyCode:" + keyCode;
                return StringFormatHelper.Format(text.Replace("{", "{{").Replace("}", "}}"));
            }
            if (isMouseEvent)
                return StringFormatHelper.Format("Event:{0}   Position:{1}   Modifiers:{2}", type, mousePosition,
                                                 modifiers);
            EventType t = type;
            if (t == EventType.CommandCheck || t == EventType.CommandRun)
                return StringFormatHelper.Format("Event:{0}   Command:\"{1}\"", t, commandName);
            return t.ToString();
        }
    }
}
