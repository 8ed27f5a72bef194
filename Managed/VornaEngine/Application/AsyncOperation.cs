// Asynchronous operations and the requests built on them.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    // The handle of a native operation: it owns one reference, which goes
    // when the handle is finalised.
    public partial class AsyncOperation
    {
        // The address of the native record; the first field after the header.
        internal IntPtr m_Ptr;

        public AsyncOperation() {}

        // The requests built on this class keep records of their own in the
        // field, which this release must never see. A handle made by a
        // script has no operation; raising here would end the process.
        ~AsyncOperation()
        {
            if (m_Ptr != IntPtr.Zero && GetType() == typeof(AsyncOperation))
                InternalDestroy();
        }
    }

    public sealed partial class AssetBundleCreateRequest : AsyncOperation {}

    public sealed partial class AssetBundleRequest : AsyncOperation
    {
        // Filled by the engine.
        internal IntPtr m_AssetBundle;
        internal IntPtr m_Path;
        internal IntPtr m_Type;
    }

    public sealed partial class AssetBundle : Object
    {
        public AssetBundle() {}
    }
}
