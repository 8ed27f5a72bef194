// Game objects and their transforms.
using System;
using System.Runtime.CompilerServices;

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

        public Component AddComponent(Type componentType) { return Internal_AddComponentWithType(componentType); }
        public Component GetComponent(string type) { return GetComponentByName(type); }
        public Component[] GetComponents(Type type) { return GetComponentsInternal(type, false, false, true); }
        public Component[] GetComponentsInChildren(Type type, bool includeInactive)
        {
            return GetComponentsInternal(type, true, true, includeInactive);
        }

        public void SendMessage(string methodName, object value) { SendMessage(methodName, value, 0); }
        public void SendMessageUpwards(string methodName, object value) { SendMessageUpwards(methodName, value, 0); }
        public void BroadcastMessage(string methodName, object parameter) { BroadcastMessage(methodName, parameter, 0); }
    }

    public partial class Transform : Component
    {
        protected Transform() {}

        public Vector3 position
        {
            get { Vector3 value; INTERNAL_get_position(out value); return value; }
            set { INTERNAL_set_position(ref value); }
        }
        public Vector3 localPosition
        {
            get { Vector3 value; INTERNAL_get_localPosition(out value); return value; }
            set { INTERNAL_set_localPosition(ref value); }
        }
        public Vector3 localEulerAngles
        {
            get { Vector3 value; INTERNAL_get_localEulerAngles(out value); return value; }
            set { INTERNAL_set_localEulerAngles(ref value); }
        }
        public Quaternion rotation
        {
            get { Quaternion value; INTERNAL_get_rotation(out value); return value; }
            set { INTERNAL_set_rotation(ref value); }
        }
        public Quaternion localRotation
        {
            get { Quaternion value; INTERNAL_get_localRotation(out value); return value; }
            set { INTERNAL_set_localRotation(ref value); }
        }
        public Vector3 localScale
        {
            get { Vector3 value; INTERNAL_get_localScale(out value); return value; }
            set { INTERNAL_set_localScale(ref value); }
        }
        public Vector3 lossyScale { get { Vector3 value; INTERNAL_get_lossyScale(out value); return value; } }
        public Matrix4x4 worldToLocalMatrix
        {
            get { Matrix4x4 value; INTERNAL_get_worldToLocalMatrix(out value); return value; }
        }
        public Matrix4x4 localToWorldMatrix
        {
            get { Matrix4x4 value; INTERNAL_get_localToWorldMatrix(out value); return value; }
        }

        public Vector3 TransformDirection(Vector3 direction)
        {
            Vector3 value; INTERNAL_CALL_TransformDirection(this, ref direction, out value); return value;
        }
        public Vector3 InverseTransformDirection(Vector3 direction)
        {
            Vector3 value; INTERNAL_CALL_InverseTransformDirection(this, ref direction, out value); return value;
        }
        public Vector3 TransformPoint(Vector3 position)
        {
            Vector3 value; INTERNAL_CALL_TransformPoint(this, ref position, out value); return value;
        }
        public Vector3 InverseTransformPoint(Vector3 position)
        {
            Vector3 value; INTERNAL_CALL_InverseTransformPoint(this, ref position, out value); return value;
        }
        // Angles in radians, as the engine takes them.
        public void RotateAround(Vector3 axis, float angle) { INTERNAL_CALL_RotateAround(this, ref axis, angle); }
        public void RotateAroundInternal(Vector3 axis, float angle)
        {
            INTERNAL_CALL_RotateAroundInternal(this, ref axis, angle);
        }
        public void RotateAroundLocal(Vector3 axis, float angle) { INTERNAL_CALL_RotateAroundLocal(this, ref axis, angle); }
        public void LookAt(Vector3 worldPosition, Vector3 worldUp) { INTERNAL_CALL_LookAt(this, ref worldPosition, ref worldUp); }
    }

    // The classes of the game object's shortcuts that the engine does not
    // build yet; their lookups answer null.
    public partial class Rigidbody2D : Component {}
    public sealed partial class ConstantForce : Behaviour {}
    public sealed partial class NetworkView : Behaviour {}
    public partial class Collider2D : Behaviour {}
    public partial class Joint : Component {}
    public sealed partial class HingeJoint : Joint {}
    public partial class ParticleEmitter : Component {}
    public sealed partial class ParticleSystem : Component {}
}
