// Entry points of the physics binding tests: a game script's ray casts,
// overlaps and rigid-body calls. Entry points that can raise answer
// "<exception class>:<message>" or "ok".
using System;
using VornaEngine;

namespace GameObjectFixtures
{
    public static class PhysicsCalls
    {
        static string Caught(Action action)
        {
            try { action(); return "ok"; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }

        static string Describe(bool hit, RaycastHit h)
        {
            if (!hit)
                return "miss " + (h.collider == null ? "null" : "collider");
            return h.collider.gameObject.name + " " + h.point.x + " " + h.point.y + " " + h.point.z + " " + h.distance;
        }

        public static string RayWithDirection(Vector3 origin, Vector3 direction)
        {
            RaycastHit h;
            bool hit = Physics.Raycast(origin, direction, out h, 100.0f, -1);
            return Describe(hit, h);
        }

        public static string RayDefaults(Vector3 origin, Vector3 direction)
        {
            RaycastHit h;
            bool hit = Physics.Raycast(new Ray(origin, direction), out h);
            return Describe(hit, h);
        }

        public static string RayDistance(Vector3 origin, Vector3 direction, float distance)
        {
            RaycastHit h;
            bool hit = Physics.Raycast(new Ray(origin, direction), out h, distance);
            return Describe(hit, h);
        }

        public static string Linecast(Vector3 start, Vector3 end)
        {
            RaycastHit h;
            bool hit = Physics.Linecast(start, end, out h, -1);
            return Describe(hit, h);
        }

        public static string Overlap(Vector3 position, float radius)
        {
            Collider[] found = Physics.OverlapSphere(position, radius);
            if (found == null)
                return "null";
            string names = found.Length.ToString();
            foreach (Collider c in found)
                names += " " + c.gameObject.name;
            return names;
        }

        public static Vector3 Gravity() { return Physics.gravity; }
        public static string HitBody(Vector3 origin, Vector3 direction)
        {
            RaycastHit h;
            if (!Physics.Raycast(origin, direction, out h, 100.0f, -1))
                return "miss";
            return h.rigidbody == null ? "no body" : h.rigidbody.gameObject.name;
        }

        public static string IgnoreCollision(Collider a, Collider b) { return Caught(() => Physics.IgnoreCollision(a, b)); }
        public static string AddForce(Rigidbody body, Vector3 force) { return Caught(() => body.AddForce(force)); }
        public static string SetVelocity(Rigidbody body, Vector3 v) { return Caught(() => { body.velocity = v; }); }
        public static string SetDrag(Rigidbody body, float drag) { return Caught(() => { body.drag = drag; }); }
        public static float Drag(Rigidbody body) { return body.drag; }
        public static string Bounds(Collider c)
        {
            string result = "";
            string raised = Caught(() => { Bounds b = c.bounds; result = b.center.x + " " + b.extents.y; });
            return raised == "ok" ? result : raised;
        }
        public static string AttachedBody(Collider c)
        {
            string result = "";
            string raised = Caught(() => { Rigidbody r = c.attachedRigidbody; result = r == null ? "null" : r.gameObject.name; });
            return raised == "ok" ? result : raised;
        }

        // --- Character controllers ---
        public static string Move(CharacterController c, Vector3 motion)
        {
            string result = "";
            string raised = Caught(() => { result = c.Move(motion) + " " + c.isGrounded; });
            return raised == "ok" ? result : raised;
        }
        public static string ControllerValues(CharacterController c)
        {
            return c.radius + " " + c.height + " " + c.slopeLimit + " " + c.stepOffset + " " + c.center.y + " " +
                   c.velocity.y;
        }

        // --- Wheels ---
        public static string SteerBack(WheelCollider w, float degrees)
        {
            w.steerAngle = degrees;
            return w.steerAngle.ToString("R");
        }
        public static float Rpm(WheelCollider w) { return w.rpm; }
        public static string WheelValues(WheelCollider w)
        {
            w.radius = 0.5f;
            w.suspensionDistance = 0.2f;
            w.mass = 3;
            w.motorTorque = 40;
            w.brakeTorque = 5;
            JointSpring spring = w.suspensionSpring;
            spring.spring = 900;
            w.suspensionSpring = spring;
            return w.radius + " " + w.motorTorque + " " + w.suspensionSpring.spring;
        }
        // A curve read from the wheel is a copy until it is set back.
        public static string FrictionCopy(WheelCollider w)
        {
            WheelFrictionCurve curve = w.forwardFriction;
            curve.asymptoteSlip = 7;
            string before = w.forwardFriction.asymptoteSlip.ToString();
            w.forwardFriction = curve;
            return before + " " + w.forwardFriction.asymptoteSlip;
        }
        // The record passed in keeps its contents when the wheel touches nothing.
        static WheelHit s_LastHit;
        public static string GroundHit(WheelCollider w)
        {
            bool touching = w.GetGroundHit(out s_LastHit);
            return touching + " " + (s_LastHit.collider == null ? "null" : s_LastHit.collider.gameObject.name) + " " +
                   s_LastHit.normal.y;
        }
        public static string WheelRadius(WheelCollider w) { return Caught(() => { float r = w.radius; }); }

        // A controller hit as a handler receives it, with its two inner fields.
        public static string DescribeHit(ControllerColliderHit h)
        {
            var flags = System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance;
            object controller = typeof(ControllerColliderHit).GetField("m_Controller", flags).GetValue(h);
            object length = typeof(ControllerColliderHit).GetField("m_MoveLength", flags).GetValue(h);
            object push = typeof(ControllerColliderHit).GetField("m_Push", flags).GetValue(h);
            return h.collider.gameObject.name + " " + h.point.y + " " + h.normal.y + " " + h.moveDirection.x + " " +
                   ((CharacterController)controller).gameObject.name + " " + length + " " + push;
        }
    }
}
