// Web requests: the script's handle of one HTTP transfer. The transfer runs
// natively; this side hands over the headers, parses the response headers and
// picks the text encoding.
using System;
using System.Collections.Generic;
using System.Text;

namespace VornaEngine
{
    public sealed partial class WWW : IDisposable
    {
        // The address of the native request; the first field after the header.
        internal IntPtr m_Ptr;

        // The first line of a response when it is the status line, and the key
        // it is kept under.
        internal const string kStatusLinePrefix = "HTTP/";
        internal const string kStatusKey = "STATUS";
        // Between a header's name and its value in the platform's header text.
        internal const string kHeaderSeparator = ": ";
        internal const string kContentTypeKey = "CONTENT-TYPE";
        internal const string kCharsetParameter = "charset";

        internal const string kTextNotReady = "The web request is still running: its text is not ready yet.";
        internal const string kHeadersNotReady = "The web request is still running: its response headers are not ready yet.";
        internal const string kNullHeaderText = "The header text to parse is null.";

        public WWW(string url) { InitWWW(url, null, null); }
        public WWW(string url, byte[] postData) { InitWWW(url, postData, null); }
        public WWW(string url, byte[] postData, Dictionary<string, string> headers)
        {
            InitWWW(url, postData, FlattenHeaders(headers));
        }
        // The headers as name, value, name, value ..., as the engine takes them.
        internal WWW(string url, byte[] postData, string[] headerPairs) { InitWWW(url, postData, headerPairs); }

        // The runtime's finaliser thread drops this object's reference; a
        // transfer that a coroutine still waits for goes on.
        ~WWW() { DestroyWWW(false); }
        public void Dispose() { DestroyWWW(true); }

        public Dictionary<string, string> responseHeaders
        {
            get
            {
                if (!isDone)
                    throw new VornaException(kHeadersNotReady);
                return ParseHeaderText(responseHeadersString);
            }
        }

        // A new texture each read: the placeholder until the request ends.
        public Texture2D texture { get { return GetTexture(false); } }

        public string text
        {
            get
            {
                if (!isDone)
                    throw new VornaException(kTextNotReady);
                byte[] data = bytes;
                return Decode(data, GetTextEncoding());
            }
        }

        // The dictionary as the engine takes it: name, value, name, value ...
        // in the dictionary's own order; null for no dictionary.
        internal static string[] FlattenHeaders(Dictionary<string, string> headers)
        {
            if (headers == null)
                return null;
            string[] flat = new string[headers.Count * 2];
            int i = 0;
            using (Dictionary<string, string>.Enumerator entries = headers.GetEnumerator())
            {
                while (entries.MoveNext())
                {
                    KeyValuePair<string, string> entry = entries.Current;
                    flat[i++] = entry.Key.ToString();
                    flat[i++] = entry.Value == null ? null : entry.Value.ToString();
                }
            }
            return flat;
        }

        // One header a line, name and value split at the first separator; the
        // name upper-cased, so that names differing in case are one, the last
        // of which wins. A first line that is the status line is kept whole.
        internal static Dictionary<string, string> ParseHeaderText(string text)
        {
            if (text == null)
                throw new ArgumentException(kNullHeaderText);
            Dictionary<string, string> headers = new Dictionary<string, string>();
            int length = text.Length;
            int start = 0;
            bool first = true;
            while (start < length)
            {
                // A line ends at CR, LF or CR LF, as a text reader reads it.
                int end = text.IndexOfAny(s_LineEnds, start);
                if (end < 0)
                    end = length;
                if (first && string.CompareOrdinal(text, start, kStatusLinePrefix, 0, kStatusLinePrefix.Length) == 0)
                {
                    headers[kStatusKey] = text.Substring(start, end - start);
                }
                else
                {
                    int separator = end - start >= kHeaderSeparator.Length
                        ? text.IndexOf(kHeaderSeparator, start, end - start, StringComparison.Ordinal)
                        : -1;
                    if (separator >= 0)
                    {
                        string name = text.Substring(start, separator - start).ToUpperInvariant();
                        int valueStart = separator + kHeaderSeparator.Length;
                        headers[name] = text.Substring(valueStart, end - valueStart);
                    }
                }
                first = false;
                if (end < length && text[end] == '\r' && end + 1 < length && text[end + 1] == '\n')
                    ++end;
                start = end + 1;
            }
            return headers;
        }

        static readonly char[] s_LineEnds = { '\r', '\n' };

        // The encoding of this response's text.
        Encoding GetTextEncoding() { return GetTextEncoding(ParseHeaderText(responseHeadersString)); }

        // The charset parameter of the content type, when the class library
        // knows it; UTF-8 otherwise.
        internal static Encoding GetTextEncoding(Dictionary<string, string> headers)
        {
            string contentType;
            if (headers.TryGetValue(kContentTypeKey, out contentType) && contentType != null)
            {
                int parameter = contentType.IndexOf(kCharsetParameter, StringComparison.OrdinalIgnoreCase);
                if (parameter >= 0)
                {
                    int equals = contentType.IndexOf('=', parameter);
                    if (equals >= 0)
                    {
                        string name = contentType.Substring(equals + 1).Trim().Trim('\'', '"').Trim();
                        int end = name.IndexOf(';');
                        if (end >= 0)
                            name = name.Substring(0, end);
                        try
                        {
                            return Encoding.GetEncoding(name);
                        }
                        catch (Exception)
                        {
                            Debug.Log("The response's text encoding \"" + name + "\" is unknown; its text is read as UTF-8.");
                        }
                    }
                }
            }
            return Encoding.UTF8;
        }

        // A byte-order mark at the start of a UTF-8 body is no part of its
        // text.
        internal static string Decode(byte[] data, Encoding encoding)
        {
            int skip = 0;
            if (encoding.CodePage == 65001 && data.Length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
                skip = 3;
            return encoding.GetString(data, skip, data.Length - skip);
        }
    }
}
