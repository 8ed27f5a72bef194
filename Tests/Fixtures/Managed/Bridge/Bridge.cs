// The scripting bridge's own fixture: targets for invocations and
// constructors, holders for native stores, and internal calls whose native
// bodies the tests register themselves. It is loaded by the tests, not by
// the scripting manager.
using System;
using System.Runtime.CompilerServices;

namespace Bridge
{
    // An exception that carries the stack-trace text a test gives it.
    public class TracedException : Exception
    {
        readonly string trace;
        public TracedException(string message, string trace) : base(message) { this.trace = trace; }
        public override string StackTrace { get { return trace; } }
    }

    // An exception whose message cannot be read.
    public class UnreadableException : Exception
    {
        public override string Message { get { throw new FormatException("the message cannot be read"); } }
    }

    public class Other {}

    public class Target
    {
        public static int staticCalls;
        public int calls;

        public void Poke() { ++calls; }
        public void Throw() { throw new InvalidOperationException("thrown by the target"); }
        public void ThrowTraced(string message, string trace) { throw new TracedException(message, trace); }
        public void ThrowUnreadable() { throw new UnreadableException(); }
        public void TakeObject(VornaEngine.Object o) { ++calls; }
        public void TakeOne(int value) { calls += value; }
        public static void Static() { ++staticCalls; }
        public static bool IsPositive(int value) { return value > 0; }
        public static bool ThrowInsteadOfAnswer() { throw new ArgumentException("no answer"); }
        public static int Count() { return 7; }
        public static string Describe(bool b, int i, float f, string s, object o, int[] a)
        {
            return b + " " + i + " " + f.ToString(System.Globalization.CultureInfo.InvariantCulture) + " " + s + " " +
                   (o == null ? "null" : o.GetType().Name) + " " + (a == null ? "null" : a.Length.ToString());
        }
        public static int TakesEleven(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k)
        {
            return 11;
        }
    }

    public class Constructed
    {
        public int value;
        public Constructed(int v) { value = v; }
        public Constructed() { value = 42; }
    }

    public class ConstructorThrows
    {
        public ConstructorThrows() { throw new InvalidOperationException("the constructor failed"); }
    }

    public class NoDefaultConstructor
    {
        public int value;
        public NoDefaultConstructor(int v) { value = v; }
    }

    // The compiler emits constructors first, in declaration order: the one
    // whose signature cannot be read comes before the parameterless one.
    public class BadSignature
    {
        public int value;
        public BadSignature(Missing.Gone gone) {}
        public BadSignature() { value = 7; }
    }

    // Its first field receives the address of the native handle slot.
    public class SlotOwner
    {
        public IntPtr slot;
    }

    public class ReferenceHolder
    {
        public object item;
    }

    public static class Heap
    {
        // Fills the nursery with garbage, so a nursery collection has work.
        public static void Churn(int count)
        {
            object keep = null;
            for (int i = 0; i < count; ++i)
                keep = new int[8];
            GC.KeepAlive(keep);
        }
    }

    public static class Natives
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Raise(int kind, int length);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RaiseAfterOwning(int length);

        // What the raise brought: "<class full name>|<message>".
        public static string Catch(int kind, int length)
        {
            try { Raise(kind, length); return "no exception"; }
            catch (Exception e) { return e.GetType().FullName + "|" + e.Message; }
        }

        public static string CatchAfterOwning(int length)
        {
            try { RaiseAfterOwning(length); return "no exception"; }
            catch (Exception e) { return e.GetType().FullName + "|" + e.Message.Length; }
        }
    }

    // A handler that loses memory on purpose, so that a test can see the
    // leak checker report what handlers called from here lose.
    public static class LeakCanary
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Leak(int bytes);

        public static void LeakThrough(int bytes) { Leak(bytes); }
    }
}
