// The engine classes that the bindings hand out and that no other fixture
// file declares: the component shortcuts' classes, animation clips, the
// animator and asset bundles.
namespace VornaEngine
{
    public class Rigidbody : Component {}
    public sealed class Light : Behaviour {}
    public sealed class Animation : Behaviour {}
    public class Renderer : Component {}
    public sealed class AudioSource : Behaviour {}
    public class GUIElement : Behaviour {}
    public sealed class GUIText : GUIElement {}
    public sealed class GUITexture : GUIElement {}
    public class Motion : Object {}
    public sealed class AnimationClip : Motion {}
    public sealed partial class Animator : Behaviour {}
    public sealed class AssetBundle : Object {}

    public partial class Object
    {
        public static Object Instantiate(Object original, Vector3 position, Quaternion rotation)
        {
            return INTERNAL_CALL_Internal_InstantiateSingle(original, ref position, ref rotation);
        }

        // What the equality operators of the engine's Object will call.
        public static bool Same(Object x, Object y) { return CompareBaseObjectsInternal(x, y); }
    }

    public partial class Component
    {
        public Transform transform { get { return InternalGetTransform(); } }
        public GameObject gameObject { get { return InternalGetGameObject(); } }
    }
}
