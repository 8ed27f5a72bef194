// The joint components scripts reach: a joint's connected body and anchor,
// and a spring joint's spring settings (the bindings are generated from
// Runtime/Physics/ScriptBindings/Joint.table).
namespace VornaEngine
{
    public partial class Joint : Component
    {
        /// The anchor in the joint's own transform space; there is no getter.
        public Vector3 anchor
        {
            set { INTERNAL_set_anchor(ref value); }
        }
    }

    public sealed partial class SpringJoint : Joint {}
    // Reached only as the game object's hingeJoint shortcut.
    public sealed partial class HingeJoint : Joint {}
}
