// The record the 2D collision messages carry, filled by the engine for the
// party that receives the message.
using System.Runtime.InteropServices;

namespace VornaEngine
{
    // One contact point: where, the normal pointing from the other party
    // towards the receiver, the other party's collider and the receiver's
    // own.
    public partial struct ContactPoint2D
    {
        Vector2 m_Point;
        Vector2 m_Normal;
        Collider2D m_Collider;
        Collider2D m_OtherCollider;

        public Vector2 point { get { return m_Point; } }
        public Vector2 normal { get { return m_Normal; } }
        public Collider2D collider { get { return m_Collider; } }
        public Collider2D otherCollider { get { return m_OtherCollider; } }
    }

    // The other party's body (null for none) and collider, the contact
    // points, and the receiver's point velocity minus the other's.
    [StructLayout(LayoutKind.Sequential)]
    public partial class Collision2D
    {
        Rigidbody2D m_Rigidbody;
        Collider2D m_Collider;
        ContactPoint2D[] m_Contacts;
        Vector2 m_RelativeVelocity;

        public Rigidbody2D rigidbody { get { return m_Rigidbody; } }
        public Collider2D collider { get { return m_Collider; } }
        public ContactPoint2D[] contacts { get { return m_Contacts; } }
        public Vector2 relativeVelocity { get { return m_RelativeVelocity; } }
    }
}
