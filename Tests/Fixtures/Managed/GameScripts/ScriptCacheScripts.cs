// Script classes whose caches the script-asset tests build: one per kind,
// per coroutine rule and per message parameter rule.
using System.Collections;
using VornaEngine;

namespace CacheScripts
{
    public class Plain : MonoBehaviour
    {
        void Awake() {}
        void Update() {}
        public void Shared() {}
    }
    public class DerivedPlain : Plain
    {
        new void Update() {}
    }
    public class Settings : ScriptableObject { void OnEnable() {} }
    public class NotAScript {}
    public abstract class AbstractScript : MonoBehaviour {}
    public interface IScript {}
    public class GenericScript<T> : MonoBehaviour {}

    public class CoroutineStart : MonoBehaviour { IEnumerator Start() { yield return null; } }
    public class PlainStart : MonoBehaviour { void Start() {} void Main() {} }
    public class UpdateWithParameter : MonoBehaviour { void Update(int frame) {} void LateUpdate() {} }
    public class CoroutineAwake : MonoBehaviour { IEnumerator Awake() { yield return null; } void FixedUpdate() {} }
    public class StartWithParameter : MonoBehaviour { void Start(int value) {} }

    public class CollisionTakesCollider : MonoBehaviour { void OnCollisionEnter(Collider other) {} }
    public class CollisionTakesObject : MonoBehaviour { void OnCollisionEnter(object other) {} }
    public class CollisionTakesCollision : MonoBehaviour { void OnCollisionEnter(Collision other) {} }
    public class TriggerTakesComponent : MonoBehaviour { void OnTriggerEnter(Component other) {} }
    public class TriggerTakesBox : MonoBehaviour { void OnTriggerEnter(BoxCollider other) {} }
    public class PauseTakesInt : MonoBehaviour { void OnApplicationPause(int paused) {} }
    public class PauseTakesBool : MonoBehaviour { void OnApplicationPause(bool paused) {} }
    public class VisibleTakesInt : MonoBehaviour { void OnBecameVisible(int camera) {} }
    public class TriggerTakesTwo : MonoBehaviour { void OnTriggerEnter(Collider a, Collider b) {} }
    public class LevelTakesInt : MonoBehaviour { void OnLevelWasLoaded(int level) {} }
    public class DisconnectTakesNamedType : MonoBehaviour { void OnDisconnectedFromServer(NetworkDisconnection how) {} }
    public class DisconnectTakesText : MonoBehaviour { void OnDisconnectedFromServer(string how) {} }

    public class RenderImageTextures : MonoBehaviour { void OnRenderImage(Texture source, Texture target) {} }
    public class RenderImageOne : MonoBehaviour { void OnRenderImage(RenderTexture source) {} }
    public class RenderImageCamera : MonoBehaviour { void OnRenderImage(RenderTexture source, Camera target) {} }
}
