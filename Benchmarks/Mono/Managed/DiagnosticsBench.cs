// The loops of the diagnostics benchmarks, over the engine assembly.
using System;
using System.Runtime.CompilerServices;
using VornaEngine;

namespace DiagnosticsBench
{
    public static class Loops
    {
        static Exception s_Chain;

        [MethodImpl(MethodImplOptions.NoInlining)]
        static void Innermost() { throw new InvalidOperationException("the innermost fault"); }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static void Middle()
        {
            try { Innermost(); }
            catch (Exception e) { throw new ArgumentException("the middle fault", e); }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static void Outer()
        {
            try { Middle(); }
            catch (Exception e) { throw new FormatException("the outer fault", e); }
        }

        // A thrown chain of three exceptions, each with its trace.
        public static void Prepare()
        {
            try { Outer(); }
            catch (Exception e) { s_Chain = e; }
        }

        public static int Log(string text, int count)
        {
            for (int i = 0; i < count; ++i)
                Debug.LogLevel0(text);
            return count;
        }

        public static int Extract(int count)
        {
            int length = 0;
            for (int i = 0; i < count; ++i)
                length += StackTraceUtility.ExtractStringFromException(s_Chain).Length;
            return length;
        }

        public static int RuntimeText(int count)
        {
            int length = 0;
            for (int i = 0; i < count; ++i)
                length += s_Chain.ToString().Length;
            return length;
        }
    }
}
