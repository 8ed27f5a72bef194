// Entry points of the screen, system, quality, graphics, keyboard, display,
// gizmo and unhandled-exception binding tests.
using System;
using System.Reflection;
using System.Threading;
using VornaEngine;

namespace BindingFixtures
{
    public static class ScreenCalls
    {
        const BindingFlags Hidden = BindingFlags.NonPublic | BindingFlags.Instance;
        const BindingFlags HiddenStatic = BindingFlags.NonPublic | BindingFlags.Static;

        // --- Screen, system and quality ---
        public static string Screen() { return global::VornaEngine.Screen.width + "x" + global::VornaEngine.Screen.height + " " + (global::VornaEngine.Screen.lockCursor ? "locked" : "free"); }
        public static void LockCursor(bool value) { global::VornaEngine.Screen.lockCursor = value; }
        public static bool SupportsRenderTextures() { return SystemInfo.supportsRenderTextures; }
        public static bool SupportsFormat(int format) { return SystemInfo.SupportsRenderTextureFormat((RenderTextureFormat)format); }
        public static int NpotSupport() { return SystemInfo.npotSupport; }
        public static int PixelLightCount() { return QualitySettings.pixelLightCount; }
        public static void SetPixelLightCount(int count) { QualitySettings.pixelLightCount = count; }
        public static int ColorSpace() { return QualitySettings.activeColorSpace; }
        public static void RevertBackfacing(bool revert) { GL.SetRevertBackfacing(revert); }

        // --- The keyboard ---
        public static TouchScreenKeyboard OpenKeyboard(string text, int type, bool autocorrection, bool multiline,
                                                       bool secure, bool alert, string placeholder)
        {
            return new TouchScreenKeyboard(text, (TouchScreenKeyboardType)type, autocorrection, multiline, secure, alert, placeholder);
        }
        /// The constructor helper itself, with any 4-byte values.
        public static TouchScreenKeyboard OpenKeyboardWithValues(string text, int type, int autocorrection, int multiline,
                                                                 int secure, int alert, string placeholder)
        {
            TouchScreenKeyboard keyboard =
                (TouchScreenKeyboard)System.Runtime.Serialization.FormatterServices.GetUninitializedObject(typeof(TouchScreenKeyboard));
            TouchScreenKeyboard_InternalConstructorHelperArguments arguments;
            arguments.keyboardType = (uint)type;
            arguments.autocorrection = (uint)autocorrection;
            arguments.multiline = (uint)multiline;
            arguments.secure = (uint)secure;
            arguments.alert = (uint)alert;
            typeof(TouchScreenKeyboard)
                .GetMethod("TouchScreenKeyboard_InternalConstructorHelper", HiddenStatic)
                .Invoke(null, new object[] { keyboard, arguments, text, placeholder });
            return keyboard;
        }
        public static string KeyboardState(TouchScreenKeyboard keyboard)
        {
            return "'" + keyboard.text + "' " + (keyboard.done ? "done" : "open");
        }
        public static IntPtr KeyboardRecord(object keyboard)
        {
            return (IntPtr)keyboard.GetType().GetField("keyboardWrapper", Hidden).GetValue(keyboard);
        }
        public static void DestroyKeyboard(object keyboard)
        {
            keyboard.GetType().GetMethod("Destroy", Hidden | BindingFlags.Public).Invoke(keyboard, null);
        }
        public static iPhoneKeyboard OlderKeyboard() { return new iPhoneKeyboard(); }
        public static void SetKeyboardRecord(object keyboard, IntPtr record)
        {
            keyboard.GetType().GetField("keyboardWrapper", Hidden).SetValue(keyboard, record);
        }

        // --- Displays ---
        static Display DisplayOf(IntPtr handle)
        {
            ConstructorInfo make = typeof(Display).GetConstructor(Hidden, null, new[] { typeof(IntPtr) }, null);
            return (Display)make.Invoke(new object[] { handle });
        }
        public static string DisplaySizes(IntPtr handle)
        {
            Display display = DisplayOf(handle);
            return display.systemWidth + "x" + display.systemHeight + " " + display.renderingWidth + "x" +
                   display.renderingHeight;
        }
        /// The buffers, read into records whose first fields hold a marker.
        public static string DisplayBuffers(IntPtr handle)
        {
            MethodInfo read = typeof(Display).GetMethod("GetRenderingBuffersImpl", HiddenStatic);
            RenderBuffer color = new RenderBuffer();
            RenderBuffer depth = new RenderBuffer();
            FieldInfo id = typeof(RenderBuffer).GetField("m_RenderTextureInstanceID", Hidden);
            FieldInfo buffer = typeof(RenderBuffer).GetField("m_BufferPtr", Hidden);
            object boxedColor = color;
            object boxedDepth = depth;
            id.SetValue(boxedColor, 41);
            id.SetValue(boxedDepth, 42);
            buffer.SetValue(boxedColor, new IntPtr(7));
            buffer.SetValue(boxedDepth, new IntPtr(8));
            object[] arguments = { handle, boxedColor, boxedDepth };
            read.Invoke(null, arguments);
            return id.GetValue(arguments[1]) + ":" + ((IntPtr)buffer.GetValue(arguments[1])).ToInt64() + " " +
                   id.GetValue(arguments[2]) + ":" + ((IntPtr)buffer.GetValue(arguments[2])).ToInt64();
        }
        public static void SetRenderingResolution(IntPtr handle, int w, int h)
        {
            DisplayOf(handle).SetRenderingResolution(w, h);
        }

        // --- Gizmos ---
        public static string DrawGizmos()
        {
            Vector3 a = new Vector3 { x = 1, y = 2, z = 3 };
            Gizmos.DrawLine(a, a);
            Gizmos.DrawSphere(a, 2.0f);
            Gizmos.DrawCube(a, a);
            Gizmos.color = new Color { r = 1, g = 0, b = 0, a = 1 };
            Gizmos.matrix = new Matrix4x4();
            return "ok";
        }

        // --- Unhandled exceptions ---
        /// An exception escapes a worker thread; answers once the thread ended.
        public static string ThrowOnWorkerThread()
        {
            Thread worker = new Thread(() => { throw new InvalidOperationException("worker fault"); });
            worker.Start();
            worker.Join();
            return "survived";
        }
        class ThrowsWhenFinalised
        {
            ~ThrowsWhenFinalised() { throw new InvalidOperationException("finaliser fault"); }
        }
        static void DropOne() { new ThrowsWhenFinalised(); }
        /// An exception escapes a finaliser; answers once the finalisers ran.
        public static string ThrowInFinaliser()
        {
            DropOne();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            return "survived";
        }
        /// The runtime's last-chance handler, reached on this (the main) thread.
        public static string ReachHandlerOnThisThread()
        {
            MethodInfo handler = typeof(UnhandledExceptionHandler).GetMethod("HandleUnhandledException", HiddenStatic);
            handler.Invoke(null, new object[] { null, new UnhandledExceptionEventArgs(new InvalidOperationException("main fault"), true) });
            return "survived";
        }
    }
}
