// The object model: wrappers of engine objects and their identity,
// scriptable objects, the engine's own exception and the engine classes
// that no other file declares.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Runtime.Serialization;

namespace VornaEngine
{
    // The internal calls of the engine classes are declared in Generated/,
    // generated from the engine's binding tables.
    [StructLayout(LayoutKind.Sequential)]
    public partial class Object
    {
        // Written only by the engine, which reads them right after the object
        // header: their order is part of every wrapper's layout.
        int instanceId;
        IntPtr cachedPtr;

        const string kInstantiateNullSource = "The Object you want to instantiate is null.";

        public override bool Equals(object other)
        {
            return CompareBaseObjects(this, other as Object);
        }

        public override int GetHashCode()
        {
            return instanceId;
        }

        public int GetInstanceId()
        {
            return instanceId;
        }

        // The engine clears cachedPtr when its object dies, so a set pointer
        // is a live object and needs no call.
        static bool CompareBaseObjects(Object lhs, Object rhs)
        {
            if ((object)rhs == null)
            {
                if ((object)lhs == null)
                    return true;
                if (lhs.cachedPtr != IntPtr.Zero)
                    return false;
            }
            else if ((object)lhs == null)
            {
                if (rhs.cachedPtr != IntPtr.Zero)
                    return false;
            }
            else if (lhs.cachedPtr != IntPtr.Zero && rhs.cachedPtr != IntPtr.Zero)
                return lhs.instanceId == rhs.instanceId;
            return CompareBaseObjectsInternal(lhs, rhs);
        }

        // The operators answer the common test of a bound wrapper against
        // null themselves, small enough to be inlined into the caller, so
        // that `o != null` costs little more than a reference test. The
        // pointer is read as a pointer: the JIT compiles that to one test,
        // where IntPtr's own comparison costs a call's worth.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static unsafe implicit operator bool(Object exists)
        {
            if ((object)exists != null && exists.cachedPtr.ToPointer() != null)
                return true;
            return !CompareBaseObjects(exists, null);
        }

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static unsafe bool operator ==(Object x, Object y)
        {
            if ((object)x != null && (object)y == null && x.cachedPtr.ToPointer() != null)
                return false;
            return CompareBaseObjects(x, y);
        }

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static unsafe bool operator !=(Object x, Object y)
        {
            if ((object)x != null && (object)y == null && x.cachedPtr.ToPointer() != null)
                return true;
            return !CompareBaseObjects(x, y);
        }

        public static Object Instantiate(Object original, Vector3 position, Quaternion rotation)
        {
            EnsureArgumentNotNull(original, kInstantiateNullSource);
            return Internal_InstantiateSingle(original, position, rotation);
        }

        static Object Internal_InstantiateSingle(Object data, Vector3 pos, Quaternion rot)
        {
            return INTERNAL_CALL_Internal_InstantiateSingle(data, ref pos, ref rot);
        }

        // A reference test only: a destroyed source passes and the engine
        // reports it.
        static void EnsureArgumentNotNull(object arg, string message)
        {
            if (arg == null)
                throw new ArgumentException(message);
        }

        public static void Destroy(Object obj)
        {
            Destroy(obj, 0.0F);
        }

        public static void DestroyObject(Object obj)
        {
            DestroyObject(obj, 0.0F);
        }

        public static void DestroyImmediate(Object obj)
        {
            DestroyImmediate(obj, false);
        }

        public static Object FindObjectOfType(Type type)
        {
            Object[] objects = FindObjectsOfType(type);
            if (objects != null && objects.Length > 0)
                return objects[0];
            return null;
        }
    }

    // The engine's own exception. The engine raises it by name with the
    // message constructor.
    [Serializable]
    public partial class VornaException : SystemException
    {
        // E_POINTER: the code the engine's errors have always carried.
        const int kResult = unchecked((int)0x80004003);
        const string kDefaultMessage = "An engine error occurred.";

        public VornaException() : base(kDefaultMessage)
        {
            HResult = kResult;
        }

        public VornaException(string message) : base(message)
        {
            HResult = kResult;
        }

        public VornaException(string message, Exception innerException) : base(message, innerException)
        {
            HResult = kResult;
        }

        // A restored exception keeps the code it was stored with.
        protected VornaException(SerializationInfo info, StreamingContext context) : base(info, context)
        {
        }
    }

    public partial class Component : Object {}
    public partial class Behaviour : Component {}
    public partial class ScriptableObject : Object
    {
        // A script's `new` reaches the engine, which warns and makes the
        // engine side; an instance the engine made already has one.
        public ScriptableObject() { Internal_CreateScriptableObject(this); }
    }
    public sealed partial class AnimationEvent
    {
        // The native event record, then whether this wrapper owns it (the
        // engine's own events it only borrows).
        internal IntPtr m_Ptr;
        internal int m_OwnsNativeData;
    }
    public sealed partial class HideInInspector : Attribute {}

    public sealed partial class Terrain : Behaviour {}
}
