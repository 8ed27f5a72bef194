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
using System.Reflection.Emit;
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

        // Adds every reference the object (an instance, a boxed struct or an
        // array of structs) holds, by-value structs read in place.
        delegate void Scanner(object o, LivenessWalker walker);

        // What the walk needs of a class, worked out once. Without a scanner
        // (the compilation failed, or an array of more than one dimension),
        // by-value structs are reached through a boxed copy, which is walked
        // like an object but never recorded.
        sealed class Layout
        {
            internal Scanner scanner;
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

        // The visited objects: open addressing over the objects' identity
        // hashes, compared by reference.
        sealed class VisitedSet
        {
            object[] m_Slots;
            int m_Count;
            int m_Mask;

            internal VisitedSet(int expected)
            {
                int capacity = 16;
                while (capacity < expected * 2)
                    capacity <<= 1;
                m_Slots = new object[capacity];
                m_Mask = capacity - 1;
            }

            // False when o was in the set already.
            internal bool Add(object o)
            {
                int i = Mix(RuntimeHelpers.GetHashCode(o)) & m_Mask;
                object[] slots = m_Slots;
                while (true)
                {
                    object slot = slots[i];
                    if (slot == null)
                        break;
                    if (ReferenceEquals(slot, o))
                        return false;
                    i = (i + 1) & m_Mask;
                }
                slots[i] = o;
                if (++m_Count * 2 > slots.Length)
                    Grow();
                return true;
            }

            static int Mix(int hash)
            {
                unchecked
                {
                    uint h = (uint)hash * 0x9E3779B1u;
                    return (int)(h ^ (h >> 15));
                }
            }

            void Grow()
            {
                object[] old = m_Slots;
                m_Slots = new object[old.Length * 2];
                m_Mask = m_Slots.Length - 1;
                foreach (object o in old)
                {
                    if (o == null)
                        continue;
                    int i = Mix(RuntimeHelpers.GetHashCode(o)) & m_Mask;
                    while (m_Slots[i] != null)
                        i = (i + 1) & m_Mask;
                    m_Slots[i] = o;
                }
            }
        }

        // Layouts depend on the filter; they are kept for the last filter
        // used, which in practice never changes.
        static Type s_LayoutFilter;
        static Dictionary<Type, Layout> s_Layouts = new Dictionary<Type, Layout>();
        static readonly FieldInfo[] s_NoFields = new FieldInfo[0];

        readonly Type m_Filter;
        readonly IntPtr m_State;
        readonly VisitedSet m_Visited;
        // The work stack; each object's layout beside it.
        object[] m_Work = new object[256];
        Layout[] m_WorkLayouts = new Layout[256];
        int m_WorkCount;
        readonly object[] m_Batch = new object[kBatchSize];
        int m_BatchCount;
        Type m_LastType;
        Layout m_LastLayout;

        LivenessWalker(Type filter, IntPtr state, int expectedCount)
        {
            m_Filter = filter;
            m_State = state;
            m_Visited = new VisitedSet(expectedCount);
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
            if (root == null || root is string)
                return;
            Layout layout = walker.LayoutOf(root.GetType());
            if (layout.scan)
                walker.Push(root, layout);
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
            if (!m_Visited.Add(o))
                return;
            if (layout.record)
            {
                m_Batch[m_BatchCount++] = o;
                if (m_BatchCount == kBatchSize)
                    Flush();
            }
            if (layout.scan)
                Push(o, layout);
        }

        void Push(object o, Layout layout)
        {
            if (m_WorkCount == m_Work.Length)
            {
                Array.Resize(ref m_Work, m_Work.Length * 2);
                Array.Resize(ref m_WorkLayouts, m_Work.Length);
            }
            m_Work[m_WorkCount] = o;
            m_WorkLayouts[m_WorkCount] = layout;
            ++m_WorkCount;
        }

        // A boxed copy of a struct; null for a nullable struct without value.
        void PushCopy(object copy)
        {
            if (copy != null)
                Push(copy, LayoutOf(copy.GetType()));
        }

        // Last in, first out, without recursion: a chain of any length fits.
        void Traverse()
        {
            while (m_WorkCount > 0)
            {
                object o = m_Work[--m_WorkCount];
                m_Work[m_WorkCount] = null;
                Scan(o, m_WorkLayouts[m_WorkCount]);
            }
        }

        void Scan(object o, Layout layout)
        {
            if (layout.scanner != null)
            {
                layout.scanner(o, this);
                return;
            }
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
            // Heaps are mostly runs of one class: the last answer first.
            if (ReferenceEquals(type, m_LastType))
                return m_LastLayout;
            Layout layout;
            if (!s_Layouts.TryGetValue(type, out layout))
            {
                layout = MakeLayout(type);
                s_Layouts[type] = layout;
            }
            m_LastType = type;
            m_LastLayout = layout;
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
                if (layout.array == ArrayKind.Structs && type == element.MakeArrayType())
                    layout.scanner = CompileScanner(type, element);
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
            if (layout.scan)
                layout.scanner = CompileScanner(type, null);
            return layout;
        }

        // --- Compiled scanners ---

        static readonly MethodInfo s_Add =
            typeof(LivenessWalker).GetMethod("Add", BindingFlags.Instance | BindingFlags.NonPublic);

        // Every chain of by-value struct fields that ends in a reference
        // field of the type.
        void CollectPaths(Type type, List<FieldInfo> prefix, List<FieldInfo[]> paths)
        {
            for (Type k = type; k != null; k = k.BaseType)
            {
                foreach (FieldInfo field in k.GetFields(kInstanceFields))
                {
                    Type fieldType = field.FieldType;
                    if (!CanHoldReferences(fieldType))
                        continue;
                    prefix.Add(field);
                    if (fieldType.IsValueType)
                        CollectPaths(fieldType, prefix, paths);
                    else
                        paths.Add(prefix.ToArray());
                    prefix.RemoveAt(prefix.Count - 1);
                }
            }
        }

        // A scanner for instances (or boxes) of type, or, with an element
        // type, for one-dimensional arrays of that struct. Null when the
        // runtime refuses to compile it; the reflection path stands in then.
        Scanner CompileScanner(Type type, Type element)
        {
            try
            {
                var paths = new List<FieldInfo[]>();
                CollectPaths(element ?? type, new List<FieldInfo>(), paths);
                var method = new DynamicMethod("Scan" + type.Name, null,
                                               new Type[] { typeof(object), typeof(LivenessWalker) },
                                               typeof(LivenessWalker), true);
                ILGenerator il = method.GetILGenerator();
                if (element != null)
                    EmitArrayScan(il, type, element, paths);
                else
                    EmitObjectScan(il, type, paths);
                return (Scanner)method.CreateDelegate(typeof(Scanner));
            }
            catch (Exception)
            {
                return null;
            }
        }

        static void EmitPath(ILGenerator il, FieldInfo[] path)
        {
            for (int i = 0; i < path.Length - 1; ++i)
                il.Emit(OpCodes.Ldflda, path[i]);
            il.Emit(OpCodes.Ldfld, path[path.Length - 1]);
            il.Emit(OpCodes.Call, s_Add);
        }

        static void EmitObjectScan(ILGenerator il, Type type, List<FieldInfo[]> paths)
        {
            LocalBuilder target = null;
            if (!type.IsValueType)
            {
                target = il.DeclareLocal(type);
                il.Emit(OpCodes.Ldarg_0);
                il.Emit(OpCodes.Castclass, type);
                il.Emit(OpCodes.Stloc, target);
            }
            foreach (FieldInfo[] path in paths)
            {
                il.Emit(OpCodes.Ldarg_1);
                if (target != null)
                {
                    il.Emit(OpCodes.Ldloc, target);
                }
                else
                {
                    il.Emit(OpCodes.Ldarg_0);
                    il.Emit(OpCodes.Unbox, type);
                }
                EmitPath(il, path);
            }
            il.Emit(OpCodes.Ret);
        }

        static void EmitArrayScan(ILGenerator il, Type type, Type element, List<FieldInfo[]> paths)
        {
            LocalBuilder array = il.DeclareLocal(type);
            LocalBuilder index = il.DeclareLocal(typeof(int));
            Label loop = il.DefineLabel();
            Label check = il.DefineLabel();
            il.Emit(OpCodes.Ldarg_0);
            il.Emit(OpCodes.Castclass, type);
            il.Emit(OpCodes.Stloc, array);
            il.Emit(OpCodes.Ldc_I4_0);
            il.Emit(OpCodes.Stloc, index);
            il.Emit(OpCodes.Br, check);
            il.MarkLabel(loop);
            foreach (FieldInfo[] path in paths)
            {
                il.Emit(OpCodes.Ldarg_1);
                il.Emit(OpCodes.Ldloc, array);
                il.Emit(OpCodes.Ldloc, index);
                il.Emit(OpCodes.Ldelema, element);
                EmitPath(il, path);
            }
            il.Emit(OpCodes.Ldloc, index);
            il.Emit(OpCodes.Ldc_I4_1);
            il.Emit(OpCodes.Add);
            il.Emit(OpCodes.Stloc, index);
            il.MarkLabel(check);
            il.Emit(OpCodes.Ldloc, index);
            il.Emit(OpCodes.Ldloc, array);
            il.Emit(OpCodes.Ldlen);
            il.Emit(OpCodes.Conv_I4);
            il.Emit(OpCodes.Blt, loop);
            il.Emit(OpCodes.Ret);
        }
    }
}
