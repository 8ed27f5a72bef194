// The physics classes that script message parameters are checked against.
namespace VornaEngine
{
    public class Collider : Component {}
    public class BoxCollider : Collider {}
    public class Collision {}
}
