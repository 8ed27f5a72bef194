// The least of the engine assembly that script behaviours need (the wrapper
// layout and the behaviour classes), and the script the behaviour
// benchmark runs.
using System;

namespace VornaEngine
{
    public class Object
    {
        // Read by the native side right after the object header.
        int instanceId;
        IntPtr cachedPtr;
    }
    public class Component : Object {}
    public class Behaviour : Component {}
    public class MonoBehaviour : Behaviour {}
    public class ScriptableObject : Object {}
    public sealed class GameObject : Object {}
    public class Transform : Component {}
}

namespace BenchScripts
{
    public class EmptyUpdate : VornaEngine.MonoBehaviour
    {
        void Update() {}
    }
}

namespace BenchScripts
{
    // The coroutine benchmark's script: a coroutine that yields null forever.
    public class Looper : VornaEngine.MonoBehaviour
    {
        System.Collections.IEnumerator Loop() { while (true) yield return null; }
    }
}
