// The physics classes that script message parameters are checked against.
namespace VornaEngine
{
    public partial class Collider : Component {}
    public partial class BoxCollider : Collider {}
    public partial class Collision {}
}
