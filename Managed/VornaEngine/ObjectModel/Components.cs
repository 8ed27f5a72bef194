// Components: the way from any component to its game object and the game
// object's other components, the controller hit record, and the engine
// classes that the bindings hand out and that no other file declares (the
// shortcuts' component classes until their systems fill them in, animation
// clips, the animator and asset bundles).
using System;
using System.Runtime.InteropServices;

namespace VornaEngine
{
    public partial class Rigidbody : Component {}
    public sealed partial class Light : Behaviour {}
    public sealed partial class Skybox : Behaviour {}
    public sealed partial class Animation : Behaviour {}
    public partial class Renderer : Component {}
    public sealed partial class AudioSource : Behaviour {}
    public partial class GUIElement : Behaviour {}
    public sealed partial class GUIText : GUIElement {}
    public sealed partial class GUITexture : GUIElement {}
    public sealed partial class CharacterController : Collider {}
    public partial class Motion : Object {}
    public sealed partial class AnimationClip : Motion {}
    public sealed partial class Animator : Behaviour {}
    public sealed partial class AssetBundle : Object {}

    // Every accessor asks the engine: a component keeps nothing of its own.
    public partial class Component
    {
        public Transform transform { get { return InternalGetTransform(); } }
        public GameObject gameObject { get { return InternalGetGameObject(); } }

        // A type test, not a cast: whatever else the engine answers is null.
        public T GetComponent<T>() where T : Component { return GetComponent(typeof(T)) as T; }

        public Component GetComponent(string type) { return gameObject.GetComponent(type); }

        // The first live component of the type in the game object's subtree.
        public Component ForwardToGameObject(Type t) { return gameObject.FindComponentInSubtree(t); }

        public T[] GetComponents<T>() where T : Component
        {
            return GetComponentsWithCorrectReturnType(typeof(T)) as T[];
        }

        public void SendMessage(string methodName, object value)
        {
            SendMessage(methodName, value, SendMessageOptions.RequireReceiver);
        }

        public void SendMessage(string methodName, SendMessageOptions options) { SendMessage(methodName, null, options); }
        // The game's scripts send argument-less messages through their own
        // components, a receiver required, as the game object's form does.
        public void SendMessage(string methodName) { SendMessage(methodName, null, SendMessageOptions.RequireReceiver); }
    }

    // What a character controller touched during one move, handed to the
    // "OnControllerColliderHit" message. The engine fills the fields by
    // their order.
    [StructLayout(LayoutKind.Sequential)]
    public partial class ControllerColliderHit
    {
        internal CharacterController m_Controller;
        internal Collider m_Collider;
        internal Vector3 m_Point;
        internal Vector3 m_Normal;
        internal Vector3 m_MoveDirection;
        internal float m_MoveLength;
        internal int m_Push;

        public Collider collider { get { return m_Collider; } }
        public Vector3 point { get { return m_Point; } }
        public Vector3 normal { get { return m_Normal; } }
        public Vector3 moveDirection { get { return m_MoveDirection; } }
    }
}
