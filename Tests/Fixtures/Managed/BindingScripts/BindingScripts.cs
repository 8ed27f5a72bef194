// Scripts and entry points of the binding tests. Each entry point that can
// raise answers what it caught as "<exception class>:<message>", or "ok".
using System;
using System.Runtime.CompilerServices;
using VornaEngine;

public class Ticker : MonoBehaviour
{
    public int ticks;
    public int withParameter;
    public void Tick() { ++ticks; }
    public void TakesOne(int value) { ++withParameter; }
}

public class SubTicker : Ticker {}
public class Bystander : MonoBehaviour {}
public class Settings : ScriptableObject {}
public class Plain {}
public interface IThing {}

namespace BindingFixtures
{
    // An engine object that the tests make from its managed constructor.
    public class Probe : VornaEngine.Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Internal_Create(Probe self, bool fail);

        public Probe(bool fail) { Internal_Create(this, fail); }
    }

    // Owns a native record: its finaliser and Dispose both release it.
    public class Record : IDisposable
    {
        IntPtr m_Ptr;

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void Init(int value);
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void Cleanup();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern int GetValue();

        public Record(int value) { Init(value); }
        ~Record() { Cleanup(); }
        public void Dispose() { Cleanup(); }
        public void CleanupAgain() { Cleanup(); }
        public bool HasRecord { get { return m_Ptr != IntPtr.Zero; } }
    }

    public static class Natives
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void InvokeRepeating(MonoBehaviour behaviour, string name, float delay, float rate);
    }

    public static class Calls
    {
        static string Caught(Action action)
        {
            try { action(); return "ok"; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }

        public static string GetEnabled(Behaviour b)
        {
            string answer = null;
            string caught = Caught(() => { answer = b.enabled ? "true" : "false"; });
            return caught == "ok" ? answer : caught;
        }
        public static string SetEnabled(Behaviour b, bool value) { return Caught(() => { b.enabled = value; }); }
        public static string SetName(VornaEngine.Object o, string name) { return Caught(() => { o.name = name; }); }
        public static string SetHideFlags(VornaEngine.Object o, int flags) { return Caught(() => { o.hideFlags = (HideFlags)flags; }); }
        public static string Describe(VornaEngine.Object o)
        {
            string answer = null;
            string caught = Caught(() => { answer = o.ToString(); });
            return caught == "ok" ? answer : caught;
        }
        public static bool Same(VornaEngine.Object a, VornaEngine.Object b) { return VornaEngine.Object.CompareBaseObjectsInternal(a, b); }

        public static string Transform(Component c)
        {
            string answer = null;
            string caught = Caught(() => { Transform t = c.transform; answer = t == null ? "null" : "transform"; });
            return caught == "ok" ? answer : caught;
        }
        public static object GameObjectOf(Component c) { return c.gameObject; }
        // The component's own lookups and message, as text: the class of what
        // was found (and the array's element type), or what was raised.
        public static string Sibling(Component c, string how)
        {
            string answer = null;
            string caught = Caught(() => {
                if (how == "GetComponent")
                {
                    Component found = c.GetComponent(typeof(Light));
                    answer = found == null ? "null" : found.GetType().Name;
                }
                else if (how == "GetComponents")
                {
                    Light[] found = c.GetComponents<Light>();
                    answer = found.GetType().GetElementType().Name + "[" + found.Length + "]";
                }
                else
                {
                    c.SendMessage("Nobody", null, SendMessageOptions.DontRequireReceiver);
                    answer = "sent";
                }
            });
            return caught == "ok" ? answer : caught;
        }
        public static bool BothGameObjectsAreOne(Component c) { return ReferenceEquals(c.gameObject, c.gameObject); }
        public static bool Active(Component c) { return c.active; }
        public static object Shortcut(Component c, string name)
        {
            switch (name)
            {
                case "transform": return c.transform;
                case "rigidbody": return c.rigidbody;
                case "camera": return c.camera;
                case "light": return c.light;
                case "animation": return c.animation;
                case "renderer": return c.renderer;
                case "audio": return c.audio;
                case "guiText": return c.guiText;
                case "guiTexture": return c.guiTexture;
                case "collider": return c.collider;
            }
            return "no such shortcut";
        }

        public static VornaEngine.Object Instantiate(VornaEngine.Object o, float x, float y, float z, float qx, float qy,
                                                     float qz, float qw)
        {
            Vector3 position; position.x = x; position.y = y; position.z = z;
            Quaternion rotation; rotation.x = qx; rotation.y = qy; rotation.z = qz; rotation.w = qw;
            return VornaEngine.Object.Instantiate(o, position, rotation);
        }

        public static void Destroy(VornaEngine.Object o, float delay) { VornaEngine.Object.Destroy(o, delay); }
        public static void DestroyObject(VornaEngine.Object o) { VornaEngine.Object.DestroyObject(o); }
        public static void DestroyImmediate(VornaEngine.Object o) { VornaEngine.Object.DestroyImmediate(o); }

        public static VornaEngine.Object[] Find(Type type) { return VornaEngine.Object.FindObjectsOfType(type); }
        public static Type TypeOf(string name)
        {
            switch (name)
            {
                case "Ticker": return typeof(Ticker);
                case "SubTicker": return typeof(SubTicker);
                case "Bystander": return typeof(Bystander);
                case "Settings": return typeof(Settings);
                case "Plain": return typeof(Plain);
                case "IThing": return typeof(IThing);
                case "MonoBehaviour": return typeof(MonoBehaviour);
                case "ScriptableObject": return typeof(ScriptableObject);
                case "Behaviour": return typeof(Behaviour);
                case "Light": return typeof(Light);
                case "Camera": return typeof(Camera);
                case "GameObject": return typeof(GameObject);
                case "Transform": return typeof(Transform);
                case "Renderer": return typeof(Renderer);
            }
            return null;
        }

        public static string Invoke(MonoBehaviour b, string name, float delay)
        {
            return Caught(() => { b.Invoke(name, delay); });
        }
        public static string InvokeRepeating(MonoBehaviour b, string name, float delay, float rate)
        {
            return Caught(() => { Natives.InvokeRepeating(b, name, delay, rate); });
        }
        public static int Ticks(Ticker t) { return t.ticks; }
        public static int WithParameter(Ticker t) { return t.withParameter; }

        public static string MakeProbe(bool fail)
        {
            Probe probe = null;
            string caught = Caught(() => { probe = new Probe(fail); });
            return caught == "ok" ? probe.GetInstanceId().ToString() : caught;
        }
        public static Probe NewProbe() { return new Probe(false); }

        public static Record NewRecord(int value) { return new Record(value); }
        public static string ValueOf(Record r)
        {
            int answer = 0;
            string caught = Caught(() => { answer = r.GetValue(); });
            return caught == "ok" ? answer.ToString() : caught;
        }
        public static void Dispose(Record r) { r.Dispose(); }
        public static void CleanupAgain(Record r) { r.CleanupAgain(); }
        public static bool HasRecord(Record r) { return r.HasRecord; }
        static void LeaveRecord(int value) { new Record(value).Dispose(); }
        public static void DisposeThenFinalise(int value)
        {
            LeaveRecord(value);
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
        public static void Collect()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }

        public static int Hash(string name) { return Animator.StringToHash(name); }
        public static int Layer(string name) { return LayerMask.NameToLayer(name); }
        public static object Clip(int id) { return AnimationInfo.ClipInstanceToScriptingObject(id); }
        public static object BundleOf(AssetBundleCreateRequest r) { return r.assetBundle; }
        public static void DisableChecks(AssetBundleCreateRequest r) { r.DisableCompatibilityChecks(); }

        // The same body as Behaviour.enabled behind DllImport, given the
        // native pointer: the benchmark's peer.
        [System.Runtime.InteropServices.DllImport("__Internal")]
        static extern bool VornaBenchBehaviourEnabled(IntPtr behaviour);

        public static int CountEnabled(Behaviour b, int calls)
        {
            int count = 0;
            for (int i = 0; i < calls; ++i)
                if (b.enabled)
                    ++count;
            return count;
        }
        public static int CountEnabledThroughPInvoke(IntPtr behaviour, int calls)
        {
            int count = 0;
            for (int i = 0; i < calls; ++i)
                if (VornaBenchBehaviourEnabled(behaviour))
                    ++count;
            return count;
        }
    }
}

namespace Game
{
    public class Preset : ScriptableObject {}
}
