// The base of managed handles to engine records that are not engine objects.
using System;
using System.Runtime.InteropServices;

namespace VornaEngine
{
    // Identity is the record's address alone, with no engine call: a handle
    // whose record was released but whose pointer was not cleared still
    // counts as live.
    [StructLayout(LayoutKind.Sequential)]
    public class NativeReference
    {
        // Filled by the engine when it makes the handle.
        internal IntPtr nativePtr;

        public NativeReference() {}

        public override bool Equals(object other)
        {
            return Equal(other as NativeReference, this);
        }

        public override int GetHashCode()
        {
            return unchecked((int)nativePtr.ToInt64());
        }

        static bool Equal(NativeReference lhs, NativeReference rhs)
        {
            bool lhsNull = (object)lhs == null;
            bool rhsNull = (object)rhs == null;
            if (lhsNull && rhsNull)
                return true;
            if (lhsNull)
                return rhs.nativePtr == IntPtr.Zero;
            if (rhsNull)
                return lhs.nativePtr == IntPtr.Zero;
            return lhs.nativePtr == rhs.nativePtr;
        }

        public static bool operator ==(NativeReference x, NativeReference y)
        {
            return Equal(x, y);
        }

        public static bool operator !=(NativeReference x, NativeReference y)
        {
            return !Equal(x, y);
        }

        public static implicit operator bool(NativeReference exists)
        {
            return exists != null;
        }
    }
}
