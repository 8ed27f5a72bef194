// Scripts of the liveness-walk tests: each class keeps engine objects one
// way, so that a test can ask which of them the walk still finds.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Threading;

namespace Liveness
{
    // A game assembly's static list.
    public static class StaticList
    {
        static List<VornaEngine.Object> s_Held = new List<VornaEngine.Object>();

        public static void Hold(VornaEngine.Object o) { s_Held.Add(o); }
        public static void Clear() { s_Held.Clear(); }
    }

    // A behaviour's private field, which the serializer never sees.
    public class FieldHolder : VornaEngine.MonoBehaviour
    {
        [NonSerialized] VornaEngine.Object m_Held;

        public void Hold(VornaEngine.Object o) { m_Held = o; }
        public void Clear() { m_Held = null; }
    }

    // A running coroutine's local, which lives in its enumerator.
    public class CoroutineHolder : VornaEngine.MonoBehaviour
    {
        public static VornaEngine.Object s_Next;

        public IEnumerator Keep()
        {
            VornaEngine.Object held = s_Next;
            s_Next = null;
            while (true)
            {
                yield return null;
                GC.KeepAlive(held);
            }
        }
    }

    // A local of another managed thread that waits; only the thread's own
    // stack holds the object.
    public static class WaitingThread
    {
        static ManualResetEvent s_Started = new ManualResetEvent(false);
        static ManualResetEvent s_Release = new ManualResetEvent(false);

        public static void Start(VornaEngine.Object o)
        {
            s_Started.Reset();
            s_Release.Reset();
            new Thread(Wait).Start(new object[] { o });
            s_Started.WaitOne();
        }

        static void Wait(object box)
        {
            var boxed = (object[])box;
            VornaEngine.Object held = (VornaEngine.Object)boxed[0];
            boxed[0] = null;
            s_Started.Set();
            s_Release.WaitOne();
            GC.KeepAlive(held);
        }

        public static void Release() { s_Release.Set(); }
    }

    // The core library's state.
    public static class DomainData
    {
        public static void Hold(VornaEngine.Object o) { AppDomain.CurrentDomain.SetData("liveness.held", o); }
        public static void Clear() { AppDomain.CurrentDomain.SetData("liveness.held", null); }
    }

    // A core-library static: the console's writer.
    public static class CoreLibraryStatic
    {
        static System.IO.TextWriter s_Original;

        sealed class HoldingWriter : System.IO.StringWriter
        {
            internal VornaEngine.Object held;
        }

        public static void Hold(VornaEngine.Object o)
        {
            if (s_Original == null)
                s_Original = Console.Out;
            Console.SetOut(new HoldingWriter { held = o });
        }

        public static void Clear()
        {
            if (s_Original != null)
                Console.SetOut(s_Original);
        }
    }

    public sealed class Node
    {
        public Node next;
        public VornaEngine.Object end;
    }

    public static class Chain
    {
        // A list of length nodes whose last one holds the object.
        public static Node Build(int length, VornaEngine.Object o)
        {
            var last = new Node { end = o };
            Node head = last;
            for (int i = 1; i < length; ++i)
                head = new Node { next = head };
            return head;
        }
    }

    public struct Pair<T>
    {
        public T first;
        public T second;
    }

    public struct Slot
    {
        public int index;
        public VornaEngine.Object held;
    }

    public enum Colour
    {
        Red,
        Green,
    }

    // By-value structs, generic and not, and arrays of them.
    public sealed class StructHolder
    {
        public Pair<VornaEngine.Object> pair;
        public Slot[] slots;
        public Slot? maybe;
        public Pair<Slot> nested;
        public Colour[] colours = { Colour.Green };
        public int[] numbers = { 1, 2, 3 };
        public Pair<int> plain;
        public Slot[,] grid = new Slot[2, 2];
        public VornaEngine.Object[,] table = new VornaEngine.Object[2, 1];

        public static StructHolder Make(VornaEngine.Object a, VornaEngine.Object b, VornaEngine.Object c,
                                        VornaEngine.Object d, VornaEngine.Object e, VornaEngine.Object f,
                                        VornaEngine.Object g)
        {
            var holder = new StructHolder();
            holder.pair.second = a;
            holder.slots = new Slot[] { new Slot { index = 1 }, new Slot { index = 2, held = b } };
            holder.maybe = new Slot { held = c };
            holder.nested.first.held = d;
            holder.nested.second.held = e;
            holder.grid[1, 0].held = f;
            holder.table[1, 0] = g;
            return holder;
        }
    }

    // A static struct field, walked from the class's own storage.
    public static class StaticStruct
    {
        static Pair<VornaEngine.Object> s_Pair;

        public static void Hold(VornaEngine.Object o) { s_Pair.first = o; }
        public static void Clear() { s_Pair.first = null; }
    }

    // A static of a generic class: each instantiation has storage of its own.
    public static class GenericStatic<T> where T : class
    {
        static T s_Held;

        public static void Set(T o) { s_Held = o; }
    }

    public static class GenericStaticHolder
    {
        public static void Hold(VornaEngine.Object o) { GenericStatic<VornaEngine.Object>.Set(o); }
        public static void Clear() { GenericStatic<VornaEngine.Object>.Set(null); }
    }

    // A struct boxed in a static of type object.
    public static class BoxedStatic
    {
        static object s_Boxed;

        public static void Hold(VornaEngine.Object o) { s_Boxed = new Slot { index = 3, held = o }; }
        public static void Clear() { s_Boxed = null; }
    }

    // Fields the statics pass must leave alone.
    public static class SpecialStatics
    {
        [ThreadStatic] static VornaEngine.Object t_Held;
        [ContextStatic] static VornaEngine.Object c_Held;

        public static void Hold(VornaEngine.Object o) { t_Held = o; c_Held = o; }
        public static void Clear() { t_Held = null; c_Held = null; }
    }

    // Counts the runs of LoudInit's type initializer.
    public static class InitProbe
    {
        public static int s_Runs;

        public static int Runs() { return s_Runs; }

        // Compiling this is enough for the runtime to give LoudInit its
        // static storage; its initializer runs only when the branch is taken.
        public static int Touch(bool really)
        {
            if (really)
                return LoudInit.s_Held.Count;
            return -1;
        }
    }

    public static class LoudInit
    {
        public static List<object> s_Held;

        static LoudInit()
        {
            ++InitProbe.s_Runs;
            s_Held = new List<object>();
        }
    }

    // Allocation on another attached thread while walks run.
    public static class Churn
    {
        static volatile bool s_Running;
        static Thread s_Thread;
        static ManualResetEvent s_Started = new ManualResetEvent(false);

        public static void Start()
        {
            s_Running = true;
            s_Started.Reset();
            s_Thread = new Thread(Run);
            s_Thread.Start();
            s_Started.WaitOne();
        }

        static void Run()
        {
            var ring = new object[512];
            s_Started.Set();
            for (int i = 0; s_Running; ++i)
                ring[i & 511] = new Node[] { new Node(), new Node() };
        }

        public static void Stop()
        {
            s_Running = false;
            s_Thread.Join();
            s_Thread = null;
        }
    }
}
