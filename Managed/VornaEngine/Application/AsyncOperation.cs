// Asynchronous operations and the requests built on them.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public partial class AsyncOperation
    {
        // The address of the native record; the first field after the header.
        internal IntPtr m_Ptr;

        // Gives up the reference to the native operation. The requests built
        // on this class keep records of their own in the field, which this
        // release must never see.
        ~AsyncOperation()
        {
            if (m_Ptr != IntPtr.Zero && GetType() == typeof(AsyncOperation))
                InternalDestroy();
        }
    }
    public sealed partial class AssetBundleCreateRequest : AsyncOperation {}
    public sealed partial class AssetBundleRequest : AsyncOperation {}
}
