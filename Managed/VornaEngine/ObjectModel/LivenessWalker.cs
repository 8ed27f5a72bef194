// The walk of the managed heap behind the unloading of unused assets: which
// engine objects the scripts can still reach. The native side
// (Runtime/Mono/ManagedHeapLiveness) reads the static fields, which it can
// do without running a type initializer, and hands them over as roots; this
// class follows references from there and reports the reachable objects of
// the filter class in batches through ReportLive.
//
// The collector is not stopped: the walk runs on the main thread between
// frames, where every script runs, so no script changes the heap under it.
// Another attached thread (audio, later) could still change a field during
// a walk; the walk then sees the old or the new value, never a broken one.
//
// One walker is one walk state: an object is reported at most once per
// walker, by the first pass that reaches it. The walker is reachable from
// no static field, so it never walks itself or its visited set.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    internal sealed partial class LivenessWalker
    {
        const int kBatchSize = 64;
        const BindingFlags kInstanceFields =
            BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.DeclaredOnly;

        // Receives count objects of batch (the rest of it is null); state is
        // the native walk state.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void ReportLive(IntPtr state, object[] batch, int count);

        // What the walk needs of a class, worked out once. By-value structs
        // are reached through a boxed copy, which is walked like an object
        // but never recorded.
        sealed class Layout
        {
            internal bool record;             // of the filter class or derived from it
            internal bool scan;               // holds something that can lead further
            internal FieldInfo[] references;  // instance fields of reference types other than string
            internal FieldInfo[] structs;     // by-value fields of structs that hold references
            internal ArrayKind array;
        }

        enum ArrayKind
        {
            None,
            References,
            Structs,
            Nothing,
        }

        sealed class ReferenceComparer : IEqualityComparer<object>
        {
            public new bool Equals(object a, object b) { return ReferenceEquals(a, b); }
            public int GetHashCode(object o) { return RuntimeHelpers.GetHashCode(o); }
        }

        // Layouts depend on the filter; they are kept for the last filter
        // used, which in practice never changes.
        static Type s_LayoutFilter;
        static Dictionary<Type, Layout> s_Layouts = new Dictionary<Type, Layout>();
        static readonly FieldInfo[] s_NoFields = new FieldInfo[0];

        readonly Type m_Filter;
        readonly IntPtr m_State;
        readonly Dictionary<object, bool> m_Visited;
        object[] m_Work = new object[256];
        int m_WorkCount;
        readonly object[] m_Batch = new object[kBatchSize];
        int m_BatchCount;

        LivenessWalker(Type filter, IntPtr state, int expectedCount)
        {
            m_Filter = filter;
            m_State = state;
            m_Visited = new Dictionary<object, bool>(System.Math.Max(expectedCount, 16), new ReferenceComparer());
            if (s_LayoutFilter != filter)
            {
                s_Layouts = new Dictionary<Type, Layout>();
                s_LayoutFilter = filter;
            }
        }

        // A null filter reports every object the walk records.
        static LivenessWalker Create(Type filter, IntPtr state, int expectedCount)
        {
            return new LivenessWalker(filter, state, expectedCount);
        }

        // The native side's entry points are static, each with its walker.

        // Roots of the statics pass: recorded like any reached object.
        static void AddRoots(LivenessWalker walker, object[] roots, int count)
        {
            for (int i = 0; i < count; ++i)
                walker.Add(roots[i]);
        }

        // Walks from what AddRoots added and reports the rest of the batch.
        static void FinishPass(LivenessWalker walker)
        {
            walker.Traverse();
            walker.Flush();
        }

        // The root is walked but not recorded: it is reported only when
        // something else leads to it.
        static void FromRoot(LivenessWalker walker, object root)
        {
            if (root != null && !(root is string) && walker.LayoutOf(root.GetType()).scan)
                walker.Push(root);
            walker.Traverse();
            walker.Flush();
        }

        void Add(object o)
        {
            if (o == null || o is string)
                return;
            Layout layout = LayoutOf(o.GetType());
            if (!layout.record && !layout.scan)
                return;
            if (m_Visited.ContainsKey(o))
                return;
            m_Visited.Add(o, true);
            if (layout.record)
            {
                m_Batch[m_BatchCount++] = o;
                if (m_BatchCount == kBatchSize)
                    Flush();
            }
            if (layout.scan)
                Push(o);
        }

        void Push(object o)
        {
            if (m_WorkCount == m_Work.Length)
                Array.Resize(ref m_Work, m_Work.Length * 2);
            m_Work[m_WorkCount++] = o;
        }

        // A boxed copy of a struct; null for a nullable struct without value.
        void PushCopy(object copy)
        {
            if (copy != null)
                Push(copy);
        }

        // Last in, first out, without recursion: a chain of any length fits.
        void Traverse()
        {
            while (m_WorkCount > 0)
            {
                object o = m_Work[--m_WorkCount];
                m_Work[m_WorkCount] = null;
                Scan(o, LayoutOf(o.GetType()));
            }
        }

        void Scan(object o, Layout layout)
        {
            switch (layout.array)
            {
            case ArrayKind.None:
                foreach (FieldInfo field in layout.references)
                    Add(field.GetValue(o));
                foreach (FieldInfo field in layout.structs)
                    PushCopy(field.GetValue(o));
                break;
            case ArrayKind.References:
                object[] vector = o as object[];
                if (vector != null)
                {
                    for (int i = 0; i < vector.Length; ++i)
                        Add(vector[i]);
                }
                else
                {
                    foreach (object element in (Array)o)
                        Add(element);
                }
                break;
            case ArrayKind.Structs:
                // Each element arrives boxed, a copy walked like a struct field.
                foreach (object element in (Array)o)
                    PushCopy(element);
                break;
            default:
                break;
            }
        }

        void Flush()
        {
            if (m_BatchCount == 0)
                return;
            int count = m_BatchCount;
            m_BatchCount = 0;
            ReportLive(m_State, m_Batch, count);
            Array.Clear(m_Batch, 0, count);
        }

        Layout LayoutOf(Type type)
        {
            Layout layout;
            if (s_Layouts.TryGetValue(type, out layout))
                return layout;
            layout = MakeLayout(type);
            s_Layouts[type] = layout;
            return layout;
        }

        static bool HoldsNoReferences(Type type)
        {
            return type.IsPointer || type.IsByRef || type.IsPrimitive || type.IsEnum || type == typeof(string);
        }

        bool CanHoldReferences(Type fieldType)
        {
            if (HoldsNoReferences(fieldType))
                return false;
            // A struct's own fields cannot hold the struct by value, so this
            // recursion ends with the type's nesting.
            return !fieldType.IsValueType || LayoutOf(fieldType).scan;
        }

        Layout MakeLayout(Type type)
        {
            var layout = new Layout();
            layout.record = !type.IsValueType && (m_Filter == null || m_Filter.IsAssignableFrom(type));
            layout.references = s_NoFields;
            layout.structs = s_NoFields;
            if (type.IsArray)
            {
                Type element = type.GetElementType();
                if (HoldsNoReferences(element))
                    layout.array = ArrayKind.Nothing;
                else if (!element.IsValueType)
                    layout.array = ArrayKind.References;
                else
                    layout.array = LayoutOf(element).scan ? ArrayKind.Structs : ArrayKind.Nothing;
                layout.scan = layout.array == ArrayKind.References || layout.array == ArrayKind.Structs;
                return layout;
            }
            if (HoldsNoReferences(type))
                return layout;

            var references = new List<FieldInfo>();
            var structs = new List<FieldInfo>();
            for (Type k = type; k != null; k = k.BaseType)
            {
                foreach (FieldInfo field in k.GetFields(kInstanceFields))
                {
                    Type fieldType = field.FieldType;
                    if (!CanHoldReferences(fieldType))
                        continue;
                    if (fieldType.IsValueType)
                        structs.Add(field);
                    else
                        references.Add(field);
                }
            }
            layout.references = references.ToArray();
            layout.structs = structs.ToArray();
            layout.scan = references.Count > 0 || structs.Count > 0;
            return layout;
        }
    }
}
