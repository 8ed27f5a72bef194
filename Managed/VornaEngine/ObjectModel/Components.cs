// The engine classes that the bindings hand out and that no other fixture
// file declares: the component shortcuts' classes, animation clips, the
// animator and asset bundles.
namespace VornaEngine
{
    public partial class Rigidbody : Component {}
    public sealed partial class Light : Behaviour {}
    public sealed partial class Animation : Behaviour {}
    public partial class Renderer : Component {}
    public sealed partial class AudioSource : Behaviour {}
    public partial class GUIElement : Behaviour {}
    public sealed partial class GUIText : GUIElement {}
    public sealed partial class GUITexture : GUIElement {}
    public partial class Motion : Object {}
    public sealed partial class AnimationClip : Motion {}
    public sealed partial class Animator : Behaviour {}
    public sealed partial class AssetBundle : Object {}

    public partial class Component
    {
        public Transform transform { get { return InternalGetTransform(); } }
        public GameObject gameObject { get { return InternalGetGameObject(); } }
    }
}
