// Game objects: creation, component lookups and adds, messages and the tag
// search's short form. Activity, layers, tags and the shortcuts are engine
// calls (Generated/GameObject.cs).
using System;

namespace VornaEngine
{
    // The engine takes the value and does not act on it.
    public enum SendMessageOptions
    {
        RequireReceiver = 0,
        DontRequireReceiver = 1,
    }

    // Each shape is a game object of that name.
    public enum PrimitiveType
    {
        Sphere = 0,
        Capsule = 1,
        Cylinder = 2,
        Cube = 3,
        Plane = 4,
        Quad = 5,
    }

    public sealed partial class GameObject : Object
    {
        public GameObject() { Internal_CreateGameObject(this, null); }
        public GameObject(string name) { Internal_CreateGameObject(this, name); }

        // A type the engine refuses is logged and skipped; the rest are
        // still added, in order.
        public GameObject(string name, params Type[] components)
        {
            Internal_CreateGameObject(this, name);
            foreach (Type t in components)
                AddComponent(t);
        }

        public GameObject gameObject { get { return this; } }

        public Component AddComponent(Type componentType) { return Internal_AddComponentWithType(componentType); }
        public T AddComponent<T>() where T : Component { return AddComponent(typeof(T)) as T; }

        public T GetComponent<T>() where T : Component { return GetComponent(typeof(T)) as T; }
        public Component GetComponent(string type) { return GetComponentByName(type); }

        // FindComponentInSubtree(Type): depth first, an object before its
        // children; an object that is not active in the hierarchy gives
        // nothing itself. Searched by the engine in one call.
        public T FindComponentInSubtree<T>() where T : Component { return FindComponentInSubtree(typeof(T)) as T; }

        // The arrays hold inactive objects' components too; only the typed
        // forms make an array of the searched type.
        public Component[] GetComponents(Type type) { return GetComponentsInternal(type, false, false, true); }
        public T[] GetComponents<T>() where T : Component { return GetComponentsInternal(typeof(T), true, false, true) as T[]; }

        public Component[] GetComponentsInSubtree(Type type) { return GetComponentsInSubtree(type, false); }
        public Component[] GetComponentsInSubtree(Type type, bool includeInactive)
        {
            return GetComponentsInternal(type, false, true, includeInactive);
        }
        public T[] GetComponentsInSubtree<T>(bool includeInactive) where T : Component
        {
            return GetComponentsInternal(typeof(T), true, true, includeInactive) as T[];
        }
        public T[] GetComponentsInSubtree<T>() where T : Component { return GetComponentsInSubtree<T>(false); }

        public static GameObject FindTagged(string tag) { return FindGameObjectWithTag(tag); }

        public void SendMessage(string methodName, object value) { SendMessage(methodName, value, SendMessageOptions.RequireReceiver); }
        public void SendMessage(string methodName) { SendMessage(methodName, null, SendMessageOptions.RequireReceiver); }
        public void SendMessage(string methodName, SendMessageOptions options) { SendMessage(methodName, null, options); }

        public void SendMessageUpwards(string methodName, object value)
        {
            SendMessageUpwards(methodName, value, SendMessageOptions.RequireReceiver);
        }
        public void SendMessageUpwards(string methodName) { SendMessageUpwards(methodName, null, SendMessageOptions.RequireReceiver); }
        public void SendMessageUpwards(string methodName, SendMessageOptions options) { SendMessageUpwards(methodName, null, options); }

        public void BroadcastMessage(string methodName, object parameter)
        {
            BroadcastMessage(methodName, parameter, SendMessageOptions.RequireReceiver);
        }
        public void BroadcastMessage(string methodName) { BroadcastMessage(methodName, null, SendMessageOptions.RequireReceiver); }
        public void BroadcastMessage(string methodName, SendMessageOptions options) { BroadcastMessage(methodName, null, options); }
    }

    // The classes of the game object's shortcuts that the engine does not
    // build yet; their lookups answer null.
    public partial class Rigidbody2D : Component {}
    public sealed partial class ConstantForce : Behaviour {}
    public sealed partial class NetworkView : Behaviour {}
    public partial class Collider2D : Behaviour {}
    public partial class ParticleEmitter : Component {}
    public sealed partial class ParticleSystem : Component {}
}
