// Entry points of the input and GUI-event binding tests. Each one that can
// raise answers what it caught as "<exception class>:<message>".
using System;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Runtime.Serialization;
using VornaEngine;

namespace BindingFixtures
{
    public static class InputCalls
    {
        const BindingFlags Hidden = BindingFlags.NonPublic | BindingFlags.Instance;

        static string Caught(Func<string> body)
        {
            try { return body(); }
            catch (TargetInvocationException e) { return e.InnerException.GetType().Name + ":" + e.InnerException.Message; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }
        static string Flag(bool value) { return value ? "true" : "false"; }

        // --- Keys, axes and buttons ---
        public static string GetKey(int code) { return Caught(() => Flag(Input.GetKey((KeyCode)code))); }
        public static string GetKeyDown(int code) { return Caught(() => Flag(Input.GetKeyDown((KeyCode)code))); }
        public static string GetKeyDownNamed(string name) { return Caught(() => Flag(Input.GetKeyDown(name))); }
        public static string Axis(string name) { return Caught(() => Input.GetAxis(name).ToString("R")); }
        public static string AxisRaw(string name) { return Caught(() => Input.GetAxisRaw(name).ToString("R")); }
        public static string Button(string name) { return Caught(() => Flag(Input.GetButton(name))); }
        public static string ButtonDown(string name) { return Caught(() => Flag(Input.GetButtonDown(name))); }
        public static string MouseButton(int button) { return Caught(() => Flag(Input.GetMouseButton(button))); }
        public static string MouseButtonDown(int button) { return Caught(() => Flag(Input.GetMouseButtonDown(button))); }
        public static string AnyKeyDown() { return Flag(Input.anyKeyDown); }
        public static string ResetInputAxes() { return Caught(() => { Input.ResetInputAxes(); return "ok"; }); }
        public static string MousePosition()
        {
            Vector3 p = Input.mousePosition;
            return p.x.ToString("R") + " " + p.y.ToString("R") + " " + p.z.ToString("R");
        }
        public static string Acceleration()
        {
            Vector3 a = Input.acceleration;
            return a.x.ToString("R") + " " + a.y.ToString("R") + " " + a.z.ToString("R");
        }
        public static string CompositionString() { return Input.compositionString; }
        public static void SetCompositionCursorPos(float x, float y) { Input.compositionCursorPos = new Vector2 { x = x, y = y }; }

        // --- The axis benchmark: the binding against its body behind DllImport ---
        [DllImport("__Internal")]
        static extern float VornaBenchInputGetAxis(string axisName);

        public static float SumAxis(int calls)
        {
            float sum = 0.0f;
            for (int i = 0; i < calls; ++i)
                sum += Input.GetAxis("Horizontal");
            return sum;
        }
        public static float SumAxisThroughPInvoke(int calls)
        {
            float sum = 0.0f;
            for (int i = 0; i < calls; ++i)
                sum += VornaBenchInputGetAxis("Horizontal");
            return sum;
        }

        // --- Touches ---
        public static int TouchCount() { return Input.touchCount; }
        public static string Touch(int index)
        {
            return Caught(() =>
            {
                Touch t = Input.GetTouch(index);
                Vector2 raw = Field<Vector2>(t, "m_RawPosition");
                return t.touchId + " " + t.phase + " " + t.tapCount + " raw " + raw.x.ToString("R") + "," + raw.y.ToString("R");
            });
        }
        public static string TouchAtCount() { return Touch(Input.touchCount); }
        // The fields a touch keeps for its layout only.
        static T Field<T>(Touch t, string name)
        {
            return (T)typeof(Touch).GetField(name, BindingFlags.NonPublic | BindingFlags.Instance).GetValue(t);
        }
        static int Bits(float value) { return BitConverter.ToInt32(BitConverter.GetBytes(value), 0); }
        /// Every field of a touch, floats as their bits, in the native record's order.
        public static int[] TouchFields(int index)
        {
            Touch t = Input.GetTouch(index);
            return new[]
            {
                t.touchId, Bits(t.position.x), Bits(t.position.y), Bits(Field<Vector2>(t, "m_RawPosition").x),
                Bits(Field<Vector2>(t, "m_RawPosition").y), Bits(t.positionDelta.x), Bits(t.positionDelta.y),
                Bits(Field<float>(t, "m_TimeDelta")), t.tapCount, t.phase,
            };
        }

        // --- Events ---
        public static Event NewEvent() { return new Event(); }
        public static Event Blank() { return (Event)FormatterServices.GetUninitializedObject(typeof(Event)); }
        public static string Describe(Event e)
        {
            return Caught(() => (int)e.rawType + " '" + e.commandName + "'");
        }
        public static string Use(Event e) { return Caught(() => { e.Use(); return ((int)e.rawType).ToString(); }); }
        public static string Type(Event e) { return Caught(() => ((int)e.type).ToString()); }
        public static string TypeForControl(Event e, int id) { return Caught(() => ((int)e.GetTypeForControl(id)).ToString()); }
        public static void SetType(Event e, int type) { e.type = (EventType)type; }
        public static string SetCommandName(Event e, string name)
        {
            return Caught(() => { e.commandName = name; return "'" + e.commandName + "'"; });
        }
        public static Event Copy(Event source) { return new Event(source); }
        public static string CopyOfNull() { return Caught(() => { new Event((Event)null); return "ok"; }); }
        /// InitCopy into an event that has no native event yet; answers what it
        /// raised and whether the target then holds one.
        public static string InitCopyIntoBlank(Event source)
        {
            Event blank = (Event)FormatterServices.GetUninitializedObject(typeof(Event));
            string caught = Caught(() =>
            {
                typeof(Event).GetMethod("InitCopy", Hidden).Invoke(blank, new object[] { source });
                return "ok";
            });
            string answer = caught + " " + (NativeOf(blank) == IntPtr.Zero ? "empty" : "stored");
            // An event made without its constructor does not own what was
            // stored in it, so its finaliser would leave the record behind.
            Cleanup(blank);
            return answer;
        }
        public static IntPtr NativeOf(Event e) { return (IntPtr)typeof(Event).GetField("m_Ptr", Hidden).GetValue(e); }
        public static string Cleanup(Event e)
        {
            typeof(Event).GetMethod("Cleanup", Hidden).Invoke(e, null);
            return NativeOf(e) == IntPtr.Zero ? "cleared" : "kept";
        }
        public static Event View(IntPtr native)
        {
            ConstructorInfo viewing = typeof(Event).GetConstructor(Hidden, null, new[] { typeof(IntPtr) }, null);
            return (Event)viewing.Invoke(new object[] { native });
        }
        public static void SetNativeEvent(IntPtr native)
        {
            typeof(Event).GetMethod("Internal_SetNativeEvent", BindingFlags.NonPublic | BindingFlags.Static)
                .Invoke(null, new object[] { native });
        }
        /// How far each entry that takes a raw native address is visible:
        /// "assembly" or "private" keep it from game scripts.
        public static string RawAddressEntries()
        {
            const BindingFlags Any = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Instance | BindingFlags.Static;
            Func<MethodBase, string> reach = m => m == null ? "missing" : m.IsPublic ? "public" : m.IsAssembly ? "assembly"
                                                 : m.IsPrivate ? "private" : "family";
            return reach(typeof(Event).GetMethod("InitPtr", Any)) + " " +
                   reach(typeof(Event).GetMethod("Internal_SetNativeEvent", Any)) + " " +
                   reach(typeof(Event).GetConstructor(Any, null, new[] { typeof(IntPtr) }, null));
        }
        /// Writes every field, then reads each back.
        public static string RoundTrip(Event e)
        {
            e.type = EventType.KeyPress;
            e.mousePosition = new Vector2 { x = 1.5f, y = -2.25f };
            e.delta = new Vector2 { x = 3.0f, y = 4.5f };
            e.button = 2;
            e.modifiers = (EventModifiers)9;
            e.pressure = 0.75f;
            e.clickCount = 3;
            e.character = 'Z';
            e.keyCode = (KeyCode)70000;
            e.commandName = "Copy";
            return (int)e.rawType + " " + e.mousePosition.x.ToString("R") + "," + e.mousePosition.y.ToString("R") + " " +
                   e.delta.x.ToString("R") + "," + e.delta.y.ToString("R") + " " + e.button + " " + (int)e.modifiers + " " +
                   e.pressure.ToString("R") + " " + e.clickCount + " " + e.character + " " + (int)e.keyCode + " " +
                   e.commandName;
        }
        /// Every handler that needs the native event, on one without it.
        public static string[] WithoutNative(Event e)
        {
            return new[]
            {
                Caught(() => e.rawType.ToString()), Caught(() => e.type.ToString()),
                Caught(() => { e.type = EventType.MouseRelease; return "ok"; }), Caught(() => e.GetTypeForControl(1).ToString()),
                Caught(() => e.mousePosition.x.ToString()), Caught(() => { e.mousePosition = new Vector2(); return "ok"; }),
                Caught(() => e.delta.x.ToString()), Caught(() => { e.delta = new Vector2(); return "ok"; }),
                Caught(() => e.button.ToString()), Caught(() => e.modifiers.ToString()),
                Caught(() => e.pressure.ToString()), Caught(() => e.clickCount.ToString()),
                Caught(() => e.character.ToString()), Caught(() => e.keyCode.ToString()),
                Caught(() => e.commandName), Caught(() => { e.commandName = "x"; return "ok"; }),
                Caught(() => { e.Use(); return "ok"; }),
                // Hashing and comparing read the fields in place, after the type.
                Caught(() => e.GetHashCode().ToString()), Caught(() => e.Equals(new Event()).ToString()),
                Caught(() => new Event().Equals(e).ToString()),
            };
        }
    }
}
