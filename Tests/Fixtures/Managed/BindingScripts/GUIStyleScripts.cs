// Entry points of the GUI style, style state and rect offset binding tests.
// The fixture assembly is not the engine's, so it reaches the internal
// address calls by reflection, as a forged call from a game script would
// have to. Entry points that can raise answer "<exception class>:<message>"
// or "ok".
using System;
using System.Reflection;
using VornaEngine;

namespace GameObjectFixtures
{
    public static class StyleCalls
    {
        const BindingFlags kAny = BindingFlags.Instance | BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic;

        static string Caught(Action action)
        {
            try { action(); return "ok"; }
            catch (TargetInvocationException e) { return e.InnerException.GetType().Name + ":" + e.InnerException.Message; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }
        static object Call(object target, string method, params object[] arguments)
        {
            return target.GetType().GetMethod(method, kAny).Invoke(target, arguments);
        }
        static object Uninitialized(Type type)
        {
            return System.Runtime.Serialization.FormatterServices.GetUninitializedObject(type);
        }

        public static GUIStyle NewStyle() { return new GUIStyle(); }
        public static GUIStyleState NewState() { return new GUIStyleState(); }
        public static RectOffset NewOffset() { return new RectOffset(); }

        public static string Defaults()
        {
            GUIStyle s = new GUIStyle();
            return s.name + "|" + s.wordWrap + "|" + s.stretchWidth + "|" + s.stretchHeight + "|" + s.imagePosition +
                   "|" + s.fixedWidth + "|" + s.fixedHeight + "|" + s.contentOffset.x + "|" + (s.font == null);
        }
        public static string StateDefaults()
        {
            GUIStyleState state = new GUIStyleState();
            Color c = state.textColor;
            return c.r + "," + c.g + "," + c.b + "," + c.a + "|" + (state.background == null);
        }
        public static string OffsetDefaults()
        {
            RectOffset o = new RectOffset();
            return o.left + "," + o.right + "," + o.top + "," + o.bottom + "," + o.horizontal + "," + o.vertical;
        }
        public static Rect Add(Rect r) { RectOffset o = Offset(); return o.Add(r); }
        public static Rect Remove(Rect r) { RectOffset o = Offset(); return o.Remove(r); }
        static RectOffset Offset() { RectOffset o = new RectOffset(); o.left = 1; o.right = 2; o.top = 3; o.bottom = 4; return o; }

        public static IntPtr StatePtr(GUIStyle s, int index) { return (IntPtr)Call(s, "GetStyleStatePtr", index); }
        public static IntPtr OffsetPtr(GUIStyle s, int index) { return (IntPtr)Call(s, "GetRectOffsetPtr", index); }
        public static string StatePtrCaught(GUIStyle s, int index) { return Caught(() => Call(s, "GetStyleStatePtr", index)); }
        public static string OffsetPtrCaught(GUIStyle s, int index) { return Caught(() => Call(s, "GetRectOffsetPtr", index)); }
        public static string AssignCaught(GUIStyle s, int index, RectOffset source)
        {
            return Caught(() => Call(s, "AssignRectOffset", index, source.GetType().GetField("m_Ptr", kAny).GetValue(source)));
        }
        /// A state that borrows state index of the style, then its Cleanup: the style's record stays whole.
        public static string CleanupBorrowed(GUIStyle s, int index)
        {
            IntPtr address = StatePtr(s, index);
            GUIStyleState borrowed = (GUIStyleState)typeof(GUIStyleState).GetConstructor(kAny, null,
                new Type[] { typeof(GUIStyle), typeof(IntPtr) }, null).Invoke(new object[] { s, address });
            borrowed.textColor = new Color(1, 0, 0, 1);
            Call(borrowed, "Cleanup");
            RectOffset offset = (RectOffset)typeof(RectOffset).GetConstructor(kAny, null,
                new Type[] { typeof(GUIStyle), typeof(IntPtr) }, null).Invoke(new object[] { s, OffsetPtr(s, 0) });
            Call(offset, "Cleanup");
            return borrowed.textColor.r + "," + offset.left;
        }
        public static string CleanupTwice()
        {
            return Caught(() => { RectOffset o = new RectOffset(); Call(o, "Cleanup"); Call(o, "Cleanup");
                                  GUIStyle s = new GUIStyle(); Call(s, "Cleanup"); Call(s, "Cleanup"); });
        }
        /// Each class's handlers on an object without a record.
        public static string WithoutRecords()
        {
            GUIStyle s = (GUIStyle)Uninitialized(typeof(GUIStyle));
            GUIStyleState st = (GUIStyleState)Uninitialized(typeof(GUIStyleState));
            RectOffset o = (RectOffset)Uninitialized(typeof(RectOffset));
            return Caught(() => { string n = s.name; }) + "|" + Caught(() => { bool w = s.wordWrap; }) + "|" +
                   Caught(() => { Color c = st.textColor; }) + "|" + Caught(() => { int l = o.left; }) + "|" +
                   Caught(() => { o.Add(new Rect()); }) + "|" + Caught(() => StatePtr(s, 0)) + "|" +
                   Caught(() => { Call(s, "Cleanup"); Call(st, "Cleanup"); Call(o, "Cleanup"); });
        }
        public static string SetAndGet(GUIStyle s)
        {
            s.name = "héllo";
            s.wordWrap = true;
            s.stretchWidth = false;
            s.stretchHeight = true;
            s.fixedHeight = 12.5f;
            s.contentOffset = new Vector2(3, -4);
            s.alignment = TextAnchor.LowerRight;
            s.fontStyle = FontStyle.Bold;
            return s.name + "|" + s.wordWrap + "|" + s.stretchWidth + "|" + s.stretchHeight + "|" + s.fixedHeight + "|" +
                   s.contentOffset.x + "," + s.contentOffset.y;
        }
    }
}
