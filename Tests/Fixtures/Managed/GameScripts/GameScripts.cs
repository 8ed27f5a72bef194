// A small game assembly over the engine test double: a script class and the
// entry points the bridge's tests call.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;

public class Spinner : VornaEngine.MonoBehaviour
{
    public float speed;
}

namespace Fixture
{
    public class Box<T> { public T item; }

    public class Base
    {
        public static int OnlyInBase() { return 1; }
        public void Instance() {}
        public void Instance(int a) {}
        public static void Shared() {}
    }

    public class Derived : Base {}

    public static class Calls
    {
        static int s_Count;

        public static int Count() { return s_Count; }
        public static void Bump() { ++s_Count; }
        public static int Add(int a, int b) { return a + b; }
        public static void Throw() { throw new InvalidOperationException("thrown by the fixture"); }

        public static void ThrowOnThread()
        {
            var thread = new Thread(() => { throw new InvalidOperationException("escaped a thread"); });
            thread.Start();
            thread.Join();
        }

        class ThrowsWhenFinalised
        {
            ~ThrowsWhenFinalised() { throw new InvalidOperationException("escaped a finaliser"); }
        }

        static void LeaveGarbage() { new ThrowsWhenFinalised(); }

        public static void ThrowFromFinaliser()
        {
            LeaveGarbage();
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }

        [DllImport("__Internal")]
        static extern int VornaFixtureNativeTwice(int value);

        public static int CallNative(int value) { return VornaFixtureNativeTwice(value); }

        public static string NameOf(VornaEngine.Object o) { return o.name; }
        public static void SetNameOf(VornaEngine.Object o, string name) { o.name = name; }

        // A wrapper that no engine object stands behind.
        public static string NameOfUnbound()
        {
            try { return new VornaEngine.Object().name; }
            catch (NullReferenceException e) { return "NullReferenceException:" + e.Message; }
        }

        public static string SetNameOfUnbound()
        {
            // Longer than a short string's inline buffer: the handler's copy
            // lives on the heap, where a skipped destructor shows as a leak.
            try { new VornaEngine.Object().name = "never set, not even once"; return "no exception"; }
            catch (NullReferenceException e) { return "NullReferenceException:" + e.Message; }
        }

        public static List<int> Numbers() { return new List<int>(); }
    }
}
