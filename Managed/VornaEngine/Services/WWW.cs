// Web requests.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public sealed partial class WWW : IDisposable
    {
        // The address of the native request; the first field after the header.
        internal IntPtr m_Ptr;

        public WWW(string url) { InitWWW(url, null, new string[0]); }
        public WWW(string url, byte[] postData) { InitWWW(url, postData, new string[0]); }
        public WWW(string url, byte[] postData, Dictionary<string, string> headers)
        {
            string[] flat = new string[headers == null ? 0 : headers.Count * 2];
            int i = 0;
            if (headers != null)
                foreach (KeyValuePair<string, string> entry in headers)
                {
                    flat[i++] = entry.Key;
                    flat[i++] = entry.Value;
                }
            InitWWW(url, postData, flat);
        }
        // The headers as name, value, name, value ...
        public WWW(string url, byte[] postData, string[] headerPairs) { InitWWW(url, postData, headerPairs ?? new string[0]); }

        ~WWW() { DestroyWWW(false); }
        public void Dispose() { DestroyWWW(true); }

        public string responseHeaders { get { return responseHeadersString; } }
        public string text
        {
            get
            {
                byte[] data = bytes;
                return System.Text.Encoding.UTF8.GetString(data, 0, data.Length);
            }
        }
    }
}
