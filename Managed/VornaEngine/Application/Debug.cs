// Script log messages, and the writer that puts managed console output on
// the engine's console.
using System;
using System.IO;
using System.Text;

namespace VornaEngine
{
    public sealed partial class Debug
    {
        // What a null message logs.
        const string kNullMessage = "Null";

        public static void LogLevel0(object message) { Internal_Log(0, message == null ? kNullMessage : message.ToString(), null); }
        // No null test: a null message raises the runtime's NullReferenceException.
        public static void LogLevel1(object message) { Internal_Log(1, message.ToString(), null); }
        public static void LogLevel2(object message) { Internal_Log(2, message == null ? kNullMessage : message.ToString(), null); }

        public static void Log(object message) { Internal_Log(0, message == null ? "Null" : message.ToString(), null); }
        public static void Log(object message, Object context) { Internal_Log(0, message == null ? "Null" : message.ToString(), context); }
        public static void LogWarning(object message) { Internal_Log(1, message == null ? "Null" : message.ToString(), null); }
        public static void LogWarning(object message, Object context) { Internal_Log(1, message == null ? "Null" : message.ToString(), context); }
        public static void LogError(object message) { Internal_Log(2, message == null ? "Null" : message.ToString(), null); }
        public static void LogError(object message, Object context) { Internal_Log(2, message == null ? "Null" : message.ToString(), context); }

        public static void DrawLine(Vector3 start, Vector3 end, Color color, float duration, bool depthTest)
        {
            INTERNAL_CALL_DrawLine(ref start, ref end, ref color, duration, depthTest);
        }
        public static void DrawLine(Vector3 start, Vector3 end)
        {
            Color white = new Color { r = 1, g = 1, b = 1, a = 1 };
            INTERNAL_CALL_DrawLine(ref start, ref end, ref white, 0.0F, true);
        }
    }

    public sealed partial class VornaLogWriter : TextWriter
    {
        public VornaLogWriter() : base() {}

        public override Encoding Encoding { get { return Encoding.UTF8; } }
        public override void Write(char value) { WriteStringToVornaLog(value.ToString()); }
        public override void Write(string s) { WriteStringToVornaLog(s); }

        // Called once, by ManagedStartup.Run.
        public static void Init() { Console.SetOut(new VornaLogWriter()); }
    }
}
