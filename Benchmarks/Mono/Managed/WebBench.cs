// The web benchmark's loops: the engine assembly's response-header parser
// against String.Split on lines and the first ": " of each.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Text;

namespace WebBench
{
    public static class Loops
    {
        const int kParses = 1000;
        static string s_Headers;
        static Func<string, Dictionary<string, string>> s_Parse;
        static readonly string[] s_LineEnd = { "\r\n" };

        // 40 lines: the status line and 39 headers of the lengths a server
        // sends, one of them twice.
        public static bool Prepare()
        {
            StringBuilder text = new StringBuilder("HTTP/1.1 200 OK\r\n");
            text.Append("Content-Type: text/html; charset=ISO-8859-1\r\n");
            text.Append("Content-Length: 48213\r\n");
            text.Append("Date: Wed, 16 Dec 2026 21:00:00 GMT\r\n");
            text.Append("Set-Cookie: session=0123456789abcdef; Path=/; HttpOnly\r\n");
            text.Append("Set-Cookie: theme=dark; Path=/\r\n");
            for (int i = 0; i < 34; ++i)
                text.Append("X-Header-").Append(i).Append(": value ").Append(i * 7919).Append("; part=").Append(i).Append("\r\n");
            s_Headers = text.ToString();
            MethodInfo parse = Type.GetType("VornaEngine.WWW, VornaEngine")
                .GetMethod("ParseHeaderText", BindingFlags.NonPublic | BindingFlags.Static);
            s_Parse = (Func<string, Dictionary<string, string>>)Delegate.CreateDelegate(
                typeof(Func<string, Dictionary<string, string>>), parse);
            return Vorna() == Split();
        }

        public static int Vorna()
        {
            int count = 0;
            for (int i = 0; i < kParses; ++i)
                count += s_Parse(s_Headers).Count;
            return count;
        }

        // The same dictionary by String.Split: the status line under its
        // key, names upper-cased.
        public static int Split()
        {
            int count = 0;
            for (int i = 0; i < kParses; ++i)
            {
                Dictionary<string, string> headers = new Dictionary<string, string>();
                string[] lines = s_Headers.Split(s_LineEnd, StringSplitOptions.None);
                for (int l = 0; l < lines.Length; ++l)
                {
                    string line = lines[l];
                    if (l == 0 && line.StartsWith("HTTP/", StringComparison.Ordinal))
                    {
                        headers["STATUS"] = line;
                        continue;
                    }
                    int separator = line.IndexOf(": ", StringComparison.Ordinal);
                    if (separator >= 0)
                        headers[line.Substring(0, separator).ToUpperInvariant()] = line.Substring(separator + 2);
                }
                count += headers.Count;
            }
            return count;
        }
    }
}
