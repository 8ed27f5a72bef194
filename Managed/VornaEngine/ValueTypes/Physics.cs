// The physics classes that script message parameters are checked against,
// and the contact record the collision messages carry.
using System.Runtime.InteropServices;

namespace VornaEngine
{
    public partial class Collider : Component {}
    public partial class BoxCollider : Collider {}

    // Filled by the engine for the party that receives the message: the
    // other party's body and collider, the other's velocity minus the
    // receiver's, and the contact points seen from the receiver.
    [StructLayout(LayoutKind.Sequential)]
    public partial class Collision
    {
        Vector3 m_RelativeVelocity;
        Rigidbody m_Rigidbody;
        Collider m_Collider;
        ContactPoint[] m_Contacts;

        public Vector3 relativeVelocity { get { return m_RelativeVelocity; } }
        // Null against static geometry.
        public Rigidbody rigidbody { get { return m_Rigidbody; } }
        public Collider collider { get { return m_Collider; } }
        public ContactPoint[] contacts { get { return m_Contacts; } }

        // The body's game object, or the collider's when there is no body
        // (or it was destroyed since).
        public GameObject gameObject
        {
            get { return m_Rigidbody != null ? m_Rigidbody.gameObject : m_Collider.gameObject; }
        }
    }
}
