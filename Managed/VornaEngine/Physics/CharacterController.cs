// The character controller's move and its value-type properties.
namespace VornaEngine
{
    public sealed partial class CharacterController
    {
        // The collision flags of the move: 1 sides, 2 above, 4 below.
        public int Move(Vector3 motion)
        {
            return INTERNAL_CALL_Move(this, ref motion);
        }

        public Vector3 velocity
        {
            get
            {
                Vector3 value;
                INTERNAL_get_velocity(out value);
                return value;
            }
        }

        public Vector3 center
        {
            get
            {
                Vector3 value;
                INTERNAL_get_center(out value);
                return value;
            }
        }
    }
}
