// The object model: wrappers of engine objects, behaviours, coroutines and
// the attributes the serializer reads.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    // The internal calls of the engine classes are declared in Generated/,
    // generated from the engine's binding tables.
    public partial class Object
    {
        // The native side reads these two fields right after the object
        // header; their order is part of the wrapper layout.
        int m_InstanceID;
        IntPtr m_CachedPtr;

        public int GetInstanceID() { return m_InstanceID; }
    }

    // The engine's own exception; the native side creates it by name and
    // sets its message, so it needs a parameterless constructor.
    public partial class VornaException : Exception
    {
        public VornaException() {}
        public VornaException(string message) : base(message) {}
    }

    public partial class Component : Object {}
    public partial class Behaviour : Component {}
    public partial class MonoBehaviour : Behaviour {}
    public partial class ScriptableObject : Object
    {
        // A script's `new` reaches the engine, which warns and makes the
        // engine side; an instance the engine made already has one.
        public ScriptableObject() { Internal_CreateScriptableObject(this); }
    }
    public sealed partial class Coroutine
    {
        // The address of the native record; the first field after the header.
        internal IntPtr m_Ptr;
    }
    public sealed partial class WaitForSeconds
    {
        internal float m_Seconds;
        public WaitForSeconds(float seconds) { m_Seconds = seconds; }
    }
    public sealed partial class WaitForFixedUpdate {}
    public sealed partial class WaitForEndOfFrame {}
    public sealed partial class AnimationEvent {}
    public sealed partial class SerializeField : Attribute {}
    public sealed partial class HideInInspector : Attribute {}
    public sealed partial class SerializePrivateVariables : Attribute {}

    public sealed partial class Terrain : Behaviour {}

    sealed partial class SetupCoroutine
    {
        // Calls the one-parameter method through reflection, converting the
        // argument to the parameter's type.
        static object InvokeMember(object behaviour, string name, object variable)
        {
            System.Reflection.MethodInfo method = behaviour.GetType().GetMethod(name,
                System.Reflection.BindingFlags.Instance | System.Reflection.BindingFlags.Public | System.Reflection.BindingFlags.NonPublic);
            Type parameter = method.GetParameters()[0].ParameterType;
            return method.Invoke(behaviour, new object[] { Convert.ChangeType(variable, parameter, System.Globalization.CultureInfo.InvariantCulture) });
        }
        static object InvokeStatic(Type klass, string name, object variable) { return null; }
    }

    sealed partial class AttributeHelperEngine
    {
        static bool CheckIsEditorScript(Type klass) { return false; }
        static Type[] GetRequiredComponents(Type klass) { return null; }
    }
}

