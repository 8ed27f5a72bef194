// Entry points of the 2D physics binding tests: a game script picking 2D
// colliders with a 3D ray, and asking a collider for its rigid body.
// Entry points that can raise answer "<exception class>:<message>".
using System;
using VornaEngine;

namespace GameObjectFixtures
{
    public static class Physics2DCalls
    {
        /// "<count>" then, per slot, "<name>@<fraction>" or "empty".
        public static string RayHits(Vector3 origin, Vector3 direction, int capacity)
        {
            RaycastHit2D[] results = new RaycastHit2D[capacity];
            // The array is old by the time the wrappers are stored into it.
            GC.Collect();
            int count = Physics2D.GetRayIntersectionNonAlloc(new Ray(origin, direction), results,
                                                             float.PositiveInfinity, -1);
            string text = count.ToString();
            for (int i = 0; i < results.Length; ++i)
            {
                GC.Collect(0);
                GC.Collect();
                Collider2D collider = results[i].collider;
                text += " " + (ReferenceEquals(collider, null) ? "empty"
                                                               : collider.gameObject.name + "@" + results[i].fraction);
            }
            return text;
        }

        public static string AttachedBody(Collider2D collider)
        {
            try
            {
                Rigidbody2D body = collider.attachedRigidbody;
                return body == null ? "null" : body.gameObject.name;
            }
            catch (Exception e)
            {
                return e.GetType().Name + ":" + e.Message;
            }
        }
    }
}
