// Asynchronous operations and the requests built on them.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public partial class AsyncOperation
    {
        // The address of the native record; the first field after the header.
        internal IntPtr m_Ptr;
    }
    public sealed partial class AssetBundleCreateRequest : AsyncOperation {}
    public sealed partial class AssetBundleRequest : AsyncOperation {}
}
