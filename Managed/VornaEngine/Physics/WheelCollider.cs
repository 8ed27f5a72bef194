// The wheel's records: the suspension spring and the two friction curves
// cross as copies, so a change to a record read from a wheel reaches the
// wheel only when the record is set back.
namespace VornaEngine
{
    public sealed partial class WheelCollider : Collider
    {
        public JointSpring suspensionSpring
        {
            get
            {
                JointSpring value;
                INTERNAL_get_suspensionSpring(out value);
                return value;
            }
            set { INTERNAL_set_suspensionSpring(ref value); }
        }

        public WheelFrictionCurve forwardFriction
        {
            get
            {
                WheelFrictionCurve value;
                INTERNAL_get_forwardFriction(out value);
                return value;
            }
            set { INTERNAL_set_forwardFriction(ref value); }
        }

        public WheelFrictionCurve sidewaysFriction
        {
            get
            {
                WheelFrictionCurve value;
                INTERNAL_get_sidewaysFriction(out value);
                return value;
            }
            set { INTERNAL_set_sidewaysFriction(ref value); }
        }
    }
}
