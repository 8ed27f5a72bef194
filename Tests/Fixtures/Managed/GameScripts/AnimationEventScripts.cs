// Script behaviours that animation events call: one per kind of parameter
// the dispatch accepts, and some it refuses or that throw or yield. Each
// reports what it received.
using System;
using System.Collections;
using System.Globalization;
using System.Reflection;
using System.Runtime.InteropServices;
using VornaEngine;

namespace LifeCycle
{
    public enum EventKind { First = 0, Second = 1, Third = 2 }

    public class EventNone : MonoBehaviour { void Step() { Probe.Record(this, "none"); } }
    public class EventFloat : MonoBehaviour
    {
        void Step(float value) { Probe.Record(this, "float " + value.ToString(CultureInfo.InvariantCulture)); }
    }
    public class EventInt : MonoBehaviour { void Step(int value) { Probe.Record(this, "int " + value); } }
    public class EventString : MonoBehaviour { void Step(string value) { Probe.Record(this, "string " + value); } }
    public class EventEnum : MonoBehaviour { void Step(EventKind value) { Probe.Record(this, "enum " + value); } }
    public class EventObject : MonoBehaviour
    {
        void Step(Transform value) { Probe.Record(this, "object " + (value == null ? "null" : value.GetInstanceId().ToString())); }
    }
    public class EventRecord : MonoBehaviour
    {
        [DllImport("__Internal")] static extern void AnimationEventProbe(IntPtr record);
        public static AnimationEvent Kept;

        void Step(AnimationEvent value)
        {
            Kept = value;
            FieldInfo pointer = typeof(AnimationEvent).GetField("m_Ptr", BindingFlags.NonPublic | BindingFlags.Instance);
            AnimationEventProbe((IntPtr)pointer.GetValue(value));
            Probe.Record(this, "event");
        }
    }
    public class EventTwo : MonoBehaviour { void Step(int a, int b) { Probe.Record(this, "two"); } }
    public class EventVector : MonoBehaviour { void Step(Vector3 value) { Probe.Record(this, "vector"); } }
    public class EventThrow : MonoBehaviour
    {
        void Step() { Probe.Record(this, "throw"); throw new InvalidOperationException("event failed"); }
    }
    public class EventRoutine : MonoBehaviour
    {
        IEnumerator Step()
        {
            Probe.Record(this, "first");
            yield return null;
            Probe.Record(this, "second");
        }
    }
}
