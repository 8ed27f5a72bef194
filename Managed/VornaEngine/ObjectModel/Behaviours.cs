// Script behaviours: the managed half of scheduling work over time (delayed
// calls and coroutines), the coroutine handle, the wait instructions a
// coroutine yields, the reflection helper the engine calls methods through,
// and the marker attributes of the field serializer.
using System;
using System.Collections;
using System.Reflection;

namespace VornaEngine
{
    public partial class MonoBehaviour : Behaviour
    {
        public Coroutine StartCoroutine(IEnumerator routine)
        {
            return StartCoroutine_Auto(routine);
        }

        public Coroutine StartCoroutine(string methodName)
        {
            return StartCoroutine(methodName, null);
        }

        public static void Print(object message)
        {
            Debug.LogLevel0(message);
        }
    }

    // The handle of a running coroutine. Only the engine makes handles (it
    // fills the record pointer in an instance it allocates itself), so a
    // handle always points to a record.
    public sealed partial class Coroutine
    {
        // The engine's coroutine record: the first field after the header.
        internal IntPtr coroutinePtr;

        internal Coroutine() {}

        // Runs on the finaliser thread; the engine hands the release to the
        // main thread. The compiler wraps the body so that the base
        // finaliser runs even when the release raises.
        ~Coroutine()
        {
            ReleaseCoroutine();
        }
    }

    public sealed partial class WaitForSeconds
    {
        // Read by the engine as the first field.
        internal float m_Seconds;

        public WaitForSeconds(float seconds) { m_Seconds = seconds; }
    }

    public sealed partial class WaitForFixedUpdate
    {
        public WaitForFixedUpdate() {}
    }

    public sealed partial class WaitForEndOfFrame
    {
        public WaitForEndOfFrame() {}
    }

    // The engine calls a script method by name through these when the one
    // argument it has is not of the method's parameter type: the runtime's
    // reflection then converts what it can.
    sealed partial class SetupCoroutine
    {
        const BindingFlags kInstanceMethod =
            BindingFlags.InvokeMethod | BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic;
        const BindingFlags kStaticMethod =
            BindingFlags.InvokeMethod | BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic;

        // A null argument calls the method with no argument list at all.
        static object[] ArgumentsOf(object argument)
        {
            return argument == null ? null : new object[] { argument };
        }

        static object InvokeMember(object behaviour, string name, object variable)
        {
            return behaviour.GetType().InvokeMember(name, kInstanceMethod, null, behaviour, ArgumentsOf(variable),
                                                    null, null, null);
        }

        static object InvokeStatic(Type klass, string name, object variable)
        {
            return klass.InvokeMember(name, kStaticMethod, null, null, ArgumentsOf(variable), null, null, null);
        }
    }

    // Markers the engine looks up by name for its serialization of script
    // fields.
    public sealed partial class SerializeField : Attribute
    {
        public SerializeField() {}
    }

    public sealed partial class SerializePrivateVariables : Attribute
    {
        public SerializePrivateVariables() {}
    }
}
