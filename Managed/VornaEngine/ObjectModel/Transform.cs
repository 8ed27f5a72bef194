// Transforms: the poses as values, the direction axes and Euler angles,
// moving and turning in world or self space, looking at a target, and the
// walk over the children. The engine keeps every pose (Generated/Transform.cs);
// nothing is cached here.
using System;
using System.Collections;

namespace VornaEngine
{
    public enum Space
    {
        World = 0,
        Self = 1,
    }

    public partial class Transform : Component, IEnumerable
    {
        // Degrees become radians for the engine's rotations about an axis;
        // the product is formed in double from the two floats, then rounded.
        const float kDegreesToRadians = 0.017453292f;

        protected Transform() {}

        static float Radians(float degrees) { return (float)((double)degrees * (double)kDegreesToRadians); }

        // The Try calls are the engine's quick paths; where they decline,
        // the full call does the work (and raises for a destroyed transform).
        public Vector3 position
        {
            get
            {
                Vector3 value;
                if (!INTERNAL_TryGetPosition(out value))
                    INTERNAL_get_position(out value);
                return value;
            }
            set
            {
                if (!INTERNAL_TrySetPosition(ref value))
                    INTERNAL_set_position(ref value);
            }
        }
        public Vector3 localPosition
        {
            get { Vector3 value; INTERNAL_get_localPosition(out value); return value; }
            set { INTERNAL_set_localPosition(ref value); }
        }
        public Vector3 eulerAngles
        {
            get { return rotation.eulerAngles; }
            set { rotation = Quaternion.Euler(value); }
        }
        public Vector3 localEulerAngles
        {
            get { Vector3 value; INTERNAL_get_localEulerAngles(out value); return value; }
            set { INTERNAL_set_localEulerAngles(ref value); }
        }
        public Vector3 right
        {
            get { return rotation * Vector3.right; }
            set { rotation = Quaternion.FromToRotation(Vector3.right, value); }
        }
        public Vector3 up
        {
            get { return rotation * Vector3.up; }
            set { rotation = Quaternion.FromToRotation(Vector3.up, value); }
        }
        public Vector3 forward
        {
            get { return rotation * Vector3.forward; }
            set { rotation = Quaternion.LookRotation(value, Vector3.up); }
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

        // --- Moving: the position is read once and written once; a move in
        // self space turns with the transform and is never scaled.

        public void Translate(Vector3 translation) { Translate(translation, Space.Self); }

        public void Translate(Vector3 translation, Space relativeTo)
        {
            if (relativeTo == Space.World)
                position += translation;
            else
                position += TransformDirection(translation);
        }

        public void Translate(float x, float y, float z) { Translate(x, y, z, Space.Self); }
        public void Translate(float x, float y, float z, Space relativeTo) { Translate(new Vector3(x, y, z), relativeTo); }

        // Along the other transform's axes while it lives, along the world's
        // once it is gone.
        public void Translate(Vector3 translation, Transform relativeTo)
        {
            if (relativeTo)
                position += relativeTo.TransformDirection(translation);
            else
                position += translation;
        }

        public void Translate(float x, float y, float z, Transform relativeTo) { Translate(new Vector3(x, y, z), relativeTo); }

        // --- Turning, in degrees.

        public void Rotate(Vector3 eulerAngles) { Rotate(eulerAngles, Space.Self); }

        // In world space the turn comes before the current rotation. It is
        // written r * ((r^-1 * q) * r) with r read afresh each time, and the
        // products in that order fix the float result.
        public void Rotate(Vector3 eulerAngles, Space relativeTo)
        {
            Quaternion q = Quaternion.Euler(eulerAngles.x, eulerAngles.y, eulerAngles.z);
            if (relativeTo == Space.Self)
                localRotation = localRotation * q;
            else
                rotation = rotation * ((Quaternion.Inverse(rotation) * q) * rotation);
        }

        public void Rotate(float xAngle, float yAngle, float zAngle) { Rotate(xAngle, yAngle, zAngle, Space.Self); }
        public void Rotate(float xAngle, float yAngle, float zAngle, Space relativeTo)
        {
            Rotate(new Vector3(xAngle, yAngle, zAngle), relativeTo);
        }

        public void Rotate(Vector3 axis, float angle) { Rotate(axis, angle, Space.Self); }

        public void Rotate(Vector3 axis, float angle, Space relativeTo)
        {
            if (relativeTo == Space.Self)
                RotateAroundInternal(TransformDirection(axis), Radians(angle));
            else
                RotateAroundInternal(axis, Radians(angle));
        }

        // Orbits the world point by the angle in degrees, and turns the
        // orientation by as much.
        public void RotateAround(Vector3 point, Vector3 axis, float angle)
        {
            Vector3 worldPosition = position;
            Quaternion q = Quaternion.AngleAxis(angle, axis);
            Vector3 offset = worldPosition - point;
            offset = q * offset;
            worldPosition = point + offset;
            position = worldPosition;
            RotateAroundInternal(axis, Radians(angle));
        }

        // Angles in radians, as the engine takes them.
        public void RotateAround(Vector3 axis, float angle) { INTERNAL_CALL_RotateAround(this, ref axis, angle); }
        public void RotateAroundInternal(Vector3 axis, float angle)
        {
            INTERNAL_CALL_RotateAroundInternal(this, ref axis, angle);
        }
        public void RotateAroundLocal(Vector3 axis, float angle) { INTERNAL_CALL_RotateAroundLocal(this, ref axis, angle); }

        // --- Looking at a target.

        public void LookAt(Transform target) { LookAt(target, Vector3.up); }

        // A dead or missing target leaves the rotation as it is.
        public void LookAt(Transform target, Vector3 worldUp)
        {
            if (target)
                LookAt(target.position, worldUp);
        }

        public void LookAt(Vector3 worldPosition, Vector3 worldUp) { INTERNAL_CALL_LookAt(this, ref worldPosition, ref worldUp); }

        public void LookAt(Vector3 worldPosition)
        {
            Vector3 worldUp = Vector3.up;
            INTERNAL_CALL_LookAt(this, ref worldPosition, ref worldUp);
        }

        // --- Conversions between local and world space.

        public Vector3 TransformDirection(Vector3 direction)
        {
            Vector3 value;
            if (!INTERNAL_CALL_TryTransformDirection(this, ref direction, out value))
                INTERNAL_CALL_TransformDirection(this, ref direction, out value);
            return value;
        }
        public Vector3 TransformDirection(float x, float y, float z) { return TransformDirection(new Vector3(x, y, z)); }
        public Vector3 InverseTransformDirection(Vector3 direction)
        {
            Vector3 value; INTERNAL_CALL_InverseTransformDirection(this, ref direction, out value); return value;
        }
        public Vector3 InverseTransformDirection(float x, float y, float z)
        {
            return InverseTransformDirection(new Vector3(x, y, z));
        }
        public Vector3 TransformPoint(Vector3 position)
        {
            Vector3 value; INTERNAL_CALL_TransformPoint(this, ref position, out value); return value;
        }
        public Vector3 TransformPoint(float x, float y, float z) { return TransformPoint(new Vector3(x, y, z)); }
        public Vector3 InverseTransformPoint(Vector3 position)
        {
            Vector3 value; INTERNAL_CALL_InverseTransformPoint(this, ref position, out value); return value;
        }
        public Vector3 InverseTransformPoint(float x, float y, float z) { return InverseTransformPoint(new Vector3(x, y, z)); }

        // --- The children.

        public Transform FindByName(string name) { return Find(name); }

        public IEnumerator GetEnumerator() { return new Enumerator(this); }

        // Reads the child count at every step and never keeps the children,
        // so a child added or removed during the walk moves where it ends.
        sealed class Enumerator : IEnumerator
        {
            Transform outer;
            int currentIndex = -1;

            internal Enumerator(Transform outer) { this.outer = outer; }

            public object Current { get { return outer.GetChild(currentIndex); } }

            public bool MoveNext()
            {
                ++currentIndex;
                return currentIndex < outer.childCount;
            }

            public void Reset() { currentIndex = -1; }
        }
    }
}
