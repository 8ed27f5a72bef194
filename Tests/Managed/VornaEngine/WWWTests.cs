// Web requests without a transfer: the header text the platform writes read
// into the dictionary scripts get, the text encoding a content type picks,
// and the header array the engine is handed.
using System;
using System.Collections.Generic;
using System.Text;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class WWWTests
    {
        static string Describe(Dictionary<string, string> headers)
        {
            List<string> keys = new List<string>(headers.Keys);
            keys.Sort(string.CompareOrdinal);
            StringBuilder text = new StringBuilder();
            foreach (string key in keys)
                text.Append("[").Append(key).Append("=").Append(headers[key]).Append("]");
            return text.ToString();
        }

        // --- Response headers ---

        [TestCase("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", "[CONTENT-TYPE=text/plain][STATUS=HTTP/1.1 200 OK]")]
        [TestCase("HTTP/1.0 404 Not Found\nServer: x", "[SERVER=x][STATUS=HTTP/1.0 404 Not Found]")]
        // Only the first line can be the status line; a later one is a header.
        [TestCase("A: 1\r\nHTTP/1.1 200 OK\r\n", "[A=1]")]
        [TestCase("X-Name: first\r\nx-name: second\r\n", "[X-NAME=second]")]
        [TestCase("X-Name: first\r\nX-NAME: second\r\nX-Other: o", "[X-NAME=second][X-OTHER=o]")]
        // Every separator after the first stays in the value.
        [TestCase("Link: a: b: c\r\n", "[LINK=a: b: c]")]
        [TestCase("Empty: \r\n", "[EMPTY=]")]
        [TestCase("no separator here\r\nColon:no space\r\nKept: yes\r\n", "[KEPT=yes]")]
        [TestCase(": nameless\r\n", "[=nameless]")]
        [TestCase("", "")]
        [TestCase("\r\n\r\n", "")]
        // CR alone and LF alone end lines as CR LF does.
        [TestCase("A: 1\rB: 2\nC: 3", "[A=1][B=2][C=3]")]
        public void HeaderTextParsesIntoUpperCaseNames(string text, string expected)
        {
            Assert.AreEqual(expected, Describe(WWW.ParseHeaderText(text)));
        }

        [Test]
        public void ANullHeaderTextRaisesAnArgumentException()
        {
            ArgumentException raised = Assert.Throws<ArgumentException>(() => WWW.ParseHeaderText(null));
            Assert.AreEqual(WWW.kNullHeaderText, raised.Message);
        }

        // --- Text encoding ---

        static readonly byte[] s_Latin = { 0x63, 0x61, 0x66, 0xE9, 0x20, 0xA9 };
        const string kLatinText = "caf\u00e9 \u00a9";

        [TestCase("text/html; charset=ISO-8859-1")]
        [TestCase("text/html; CHARSET=iso-8859-1")]
        [TestCase("text/html; ChArSeT = iso-8859-1")]
        [TestCase("text/html; charset='ISO-8859-1'")]
        [TestCase("text/html; charset=\"ISO-8859-1\"")]
        [TestCase("text/html; charset= \" ISO-8859-1 \" ")]
        [TestCase("text/html; charset=ISO-8859-1; format=flowed")]
        public void ACharsetOfTheContentTypeDecodesTheBody(string contentType)
        {
            Dictionary<string, string> headers = WWW.ParseHeaderText("HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n");
            Encoding encoding = WWW.GetTextEncoding(headers);
            Assert.AreEqual(28591, encoding.CodePage);
            Assert.AreEqual(kLatinText, WWW.Decode(s_Latin, encoding));
            Assert.AreEqual(0, Host.LogCount());
        }

        [Test]
        public void Windows1252DecodesItsOwnPunctuation()
        {
            // 0x80 is the euro sign and 0x93, 0x94 curly quotes there, unlike
            // in ISO-8859-1.
            Encoding encoding = WWW.GetTextEncoding(WWW.ParseHeaderText("Content-Type: text/plain; charset=windows-1252"));
            Assert.AreEqual(1252, encoding.CodePage);
            Assert.AreEqual("\u20ac\u201cq\u201d", WWW.Decode(new byte[] { 0x80, 0x93, 0x71, 0x94 }, encoding));
        }

        [TestCase("Content-Type: text/plain", 0)]
        [TestCase("Server: none", 0)]
        [TestCase("", 0)]
        [TestCase("Content-Type: text/plain; charset=", 1)]
        [TestCase("Content-Type: text/plain; charset=no-such-set", 1)]
        public void WithoutAKnownCharsetTheBodyIsUTF8(string headerText, int logged)
        {
            Encoding encoding = WWW.GetTextEncoding(WWW.ParseHeaderText(headerText));
            Assert.AreEqual(65001, encoding.CodePage);
            Assert.AreEqual("caf\u00e9", WWW.Decode(new byte[] { 0x63, 0x61, 0x66, 0xC3, 0xA9 }, encoding));
            Assert.AreEqual(logged, Host.LogCount());
        }

        [Test]
        public void AnUnknownCharsetIsLoggedByName()
        {
            WWW.GetTextEncoding(WWW.ParseHeaderText("Content-Type: text/plain; charset=\"no-such-set\""));
            Assert.AreEqual(1, Host.LogCount());
            StringAssert.Contains("\"no-such-set\"", Host.LogText(0));
        }

        [Test]
        public void AByteOrderMarkIsNoPartOfAUTF8Text()
        {
            byte[] marked = { 0xEF, 0xBB, 0xBF, 0x6F, 0x6B };
            Assert.AreEqual("ok", WWW.Decode(marked, Encoding.UTF8));
            // Another encoding reads those bytes as characters of its own.
            Assert.AreEqual("\u00ef\u00bb\u00bfok", WWW.Decode(marked, Encoding.GetEncoding(28591)));
            // Only a leading mark goes.
            Assert.AreEqual("o\ufeffk", WWW.Decode(new byte[] { 0x6F, 0xEF, 0xBB, 0xBF, 0x6B }, Encoding.UTF8));
            Assert.AreEqual("", WWW.Decode(new byte[] { 0xEF, 0xBB, 0xBF }, Encoding.UTF8));
            Assert.AreEqual("", WWW.Decode(new byte[0], Encoding.UTF8));
        }

        // --- Request headers ---

        [Test]
        public void HeadersFlattenIntoNameValuePairsInTheDictionarysOrder()
        {
            Assert.IsNull(WWW.FlattenHeaders(null));
            Assert.AreEqual(new string[0], WWW.FlattenHeaders(new Dictionary<string, string>()));
            Dictionary<string, string> headers = new Dictionary<string, string>();
            headers["X-One"] = "1";
            headers["Accept"] = "text/plain, */*";
            headers["X-Empty"] = "";
            List<string> expected = new List<string>();
            foreach (KeyValuePair<string, string> entry in headers)
            {
                expected.Add(entry.Key);
                expected.Add(entry.Value);
            }
            Assert.AreEqual(expected.ToArray(), WWW.FlattenHeaders(headers));
        }
    }
}
