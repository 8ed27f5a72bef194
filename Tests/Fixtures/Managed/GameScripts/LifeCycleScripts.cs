// Script behaviours whose life cycle the behaviour tests watch: each method
// reports itself to the test program, and some destroy their own behaviour
// or throw at a given step.
using System;
using System.Collections;
using System.Runtime.InteropServices;
using VornaEngine;

namespace LifeCycle
{
    public static class Probe
    {
        [DllImport("__Internal")] static extern void LifeCycleRecord(int instanceId, string what);
        [DllImport("__Internal")] static extern void LifeCycleDestroy(int instanceId);

        public static void Record(VornaEngine.Object target, string what) { LifeCycleRecord(target.GetInstanceId(), what); }
        public static void DestroySelf(VornaEngine.Object target) { LifeCycleDestroy(target.GetInstanceId()); }
    }

    public class Full : MonoBehaviour
    {
        void Awake() { Probe.Record(this, "Awake"); }
        void OnEnable() { Probe.Record(this, "OnEnable"); }
        void Start() { Probe.Record(this, "Start"); }
        void Update() { Probe.Record(this, "Update"); }
        void FixedUpdate() { Probe.Record(this, "FixedUpdate"); }
        void LateUpdate() { Probe.Record(this, "LateUpdate"); }
        void OnDisable() { Probe.Record(this, "OnDisable"); }
        void OnDestroy() { Probe.Record(this, "OnDestroy"); }
    }

    public class StartOnly : MonoBehaviour { void Start() { Probe.Record(this, "Start"); } }
    public class UpdateOnly : MonoBehaviour { void Update() { Probe.Record(this, "Update"); } }
    public class LateOnly : MonoBehaviour { void Start() { Probe.Record(this, "Start"); } void LateUpdate() { Probe.Record(this, "LateUpdate"); } }
    public class FixedOnly : MonoBehaviour { void Start() { Probe.Record(this, "Start"); } void FixedUpdate() { Probe.Record(this, "FixedUpdate"); } }
    public class Empty : MonoBehaviour { void Update() {} }
    public class RenderObjectOnly : MonoBehaviour
    {
        void Start() { Probe.Record(this, "Start"); }
        void OnRenderObject() { Probe.Record(this, "OnRenderObject"); }
    }

    // Image filters: the attributes on OnRenderImage set the filter's flags.
    public class ImageFilterPlain : MonoBehaviour
    {
        void Start() { Probe.Record(this, "Start"); }
        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            Probe.Record(this, "OnRenderImage " + (source == null ? "null" : "texture") + " " +
                               (destination == null ? "null" : "texture"));
        }
    }
    public class ImageFilterOpaque : MonoBehaviour
    {
        [ImageEffectOpaque]
        void OnRenderImage(RenderTexture source, RenderTexture destination) { Probe.Record(this, "OnRenderImage"); }
    }
    public class ImageFilterToLDR : MonoBehaviour
    {
        [ImageEffectTransformsToLDR]
        void OnRenderImage(RenderTexture source, RenderTexture destination) { Probe.Record(this, "OnRenderImage"); }
    }
    public class ImageFilterBoth : MonoBehaviour
    {
        [ImageEffectOpaque, ImageEffectTransformsToLDR]
        void OnRenderImage(RenderTexture source, RenderTexture destination) { Probe.Record(this, "OnRenderImage"); }
    }

    public class ThrowsInAwake : MonoBehaviour
    {
        void Awake() { Probe.Record(this, "Awake"); throw new InvalidOperationException("awake failed"); }
        void OnEnable() { Probe.Record(this, "OnEnable"); }
        void Start() { Probe.Record(this, "Start"); }
        void Update() { Probe.Record(this, "Update"); }
        void OnDisable() { Probe.Record(this, "OnDisable"); }
    }

    public class DestroysInAwake : MonoBehaviour
    {
        void Awake() { Probe.Record(this, "Awake"); Probe.DestroySelf(this); Probe.Record(this, "AfterDestroy"); }
        void OnEnable() { Probe.Record(this, "OnEnable"); }
        void Start() { Probe.Record(this, "Start"); }
        void Update() { Probe.Record(this, "Update"); }
        void OnDestroy() { Probe.Record(this, "OnDestroy"); }
    }

    public class DestroysInOnEnable : MonoBehaviour
    {
        void Awake() { Probe.Record(this, "Awake"); }
        void OnEnable() { Probe.Record(this, "OnEnable"); Probe.DestroySelf(this); }
        void Start() { Probe.Record(this, "Start"); }
        void Update() { Probe.Record(this, "Update"); }
        void OnDisable() { Probe.Record(this, "OnDisable"); }
        void OnDestroy() { Probe.Record(this, "OnDestroy"); }
    }

    public class DestroysInUpdate : MonoBehaviour
    {
        void Start() { Probe.Record(this, "Start"); }
        void Update() { Probe.Record(this, "Update"); Probe.DestroySelf(this); }
        void LateUpdate() { Probe.Record(this, "LateUpdate"); }
        void OnDisable() { Probe.Record(this, "OnDisable"); }
        void OnDestroy() { Probe.Record(this, "OnDestroy"); }
    }

    public class DestroysInStart : MonoBehaviour
    {
        void Start() { Probe.Record(this, "Start"); Probe.DestroySelf(this); }
        void Update() { Probe.Record(this, "Update"); }
        void OnDestroy() { Probe.Record(this, "OnDestroy"); }
    }

    public class Settings : ScriptableObject
    {
        void Awake() { Probe.Record(this, "Awake"); }
        void OnEnable() { Probe.Record(this, "OnEnable"); }
        void OnDisable() { Probe.Record(this, "OnDisable"); }
        void OnDestroy() { Probe.Record(this, "OnDestroy"); }
    }

    public class CoroutineStart : MonoBehaviour
    {
        IEnumerator Start() { Probe.Record(this, "Start"); yield return null; }
        void Update() { Probe.Record(this, "Update"); }
    }

    public class Named : MonoBehaviour
    {
        int m_Constructed;
        public Named() { m_Constructed = 1; }
        void Reset() { Probe.Record(this, "Reset"); }
        public void Greet() { Probe.Record(this, "Greet:" + m_Constructed); }
        public void TakesOne(int value) { Probe.Record(this, "TakesOne"); }
    }
    public class DerivedNamed : Named {}

    public class ConstructorThrows : MonoBehaviour
    {
        public ConstructorThrows() { throw new InvalidOperationException("no construction"); }
        void Awake() { Probe.Record(this, "Awake"); }
    }

    // What a script declares it needs, read by the tests' stand-in of the
    // engine's attribute helper.
    [AttributeUsage(AttributeTargets.Class, AllowMultiple = true)]
    public sealed class NeedsAttribute : Attribute
    {
        public readonly Type type;
        public NeedsAttribute(Type type) { this.type = type; }
    }

    [Needs(typeof(Transform))]
    [Needs(typeof(UpdateOnly))]
    public class NeedsTwo : MonoBehaviour {}

    public static class RequirementReader
    {
        static Type[] GetRequiredComponents(Type klass)
        {
            object[] found = klass.GetCustomAttributes(typeof(NeedsAttribute), true);
            if (found.Length == 0)
                return null;
            Type[] types = new Type[found.Length];
            for (int i = 0; i < found.Length; ++i)
                types[i] = ((NeedsAttribute)found[i]).type;
            Array.Sort(types, (a, b) => string.CompareOrdinal(a.Name, b.Name));
            return types;
        }
    }
}
