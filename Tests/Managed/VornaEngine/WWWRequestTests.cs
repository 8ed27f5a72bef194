// Web requests over the loopback server: the method and headers the server
// sees, what a script reads before and after the transfer and after Dispose,
// failures, and a coroutine that waits for a request.
using System;
using System.Collections;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace Game
{
    public class WebWaiter : VornaEngine.MonoBehaviour
    {
        public static VornaEngine.WWW request;
        public static bool resumed;
        public static bool doneWhenResumed;

        IEnumerator Fetch(string url)
        {
            request = new VornaEngine.WWW(url);
            yield return request;
            resumed = true;
            doneWhenResumed = Probe();
        }

        static bool Probe()
        {
            try
            {
                return request.isDone;
            }
            catch (NullReferenceException)
            {
                // Disposed while we waited.
                return true;
            }
        }
    }
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class WWWRequestTests
    {
        const string kDisposed = "WWW class has already been disposed.";
        string m_Server;
        readonly List<WWW> m_Requests = new List<WWW>();

        [TestFixtureSetUp]
        public void StartServer()
        {
            m_Server = WebHost.Start();
            Assert.IsNotNull(m_Server, "the loopback server did not start");
        }

        [TestFixtureTearDown]
        public void StopServer()
        {
            WebHost.Stop();
        }

        [TearDown]
        public void DisposeRequests()
        {
            foreach (WWW request in m_Requests)
                request.Dispose();
            m_Requests.Clear();
        }

        WWW Keep(WWW request)
        {
            m_Requests.Add(request);
            return request;
        }

        static void RunToDone(WWW request)
        {
            Assert.IsTrue(WebHost.PumpUntil(() => request.isDone), "the request never finished");
        }

        static string LastRequest()
        {
            string[] lines = WebHost.Requests().Split(new[] { '\n' }, StringSplitOptions.RemoveEmptyEntries);
            return lines.Length == 0 ? "" : lines[lines.Length - 1];
        }

        static int Occurrences(string text, string part)
        {
            int count = 0;
            for (int at = text.IndexOf(part, StringComparison.Ordinal); at >= 0;
                 at = text.IndexOf(part, at + part.Length, StringComparison.Ordinal))
                ++count;
            return count;
        }

        // --- Method and headers ---

        [TestCase("url", "GET", "")]
        [TestCase("null body", "GET", "")]
        [TestCase("empty body", "GET", "")]
        [TestCase("one byte", "POST", "A")]
        [TestCase("bytes", "POST", "vorna")]
        public void ABodyOfAByteOrMoreMakesAPost(string form, string method, string body)
        {
            string url = m_Server + "/echo";
            WWW request;
            Dictionary<string, string> none = null;
            switch (form)
            {
                case "url": request = new WWW(url); break;
                case "null body": request = new WWW(url, null, new Dictionary<string, string>()); break;
                case "empty body": request = new WWW(url, new byte[0], none); break;
                default: request = new WWW(url, System.Text.Encoding.ASCII.GetBytes(body), none); break;
            }
            Keep(request);
            RunToDone(request);
            Assert.IsNull(request.error);
            string echo = request.text;
            StringAssert.Contains("\"method\": \"" + method + "\"", echo);
            StringAssert.Contains("\"body\": \"" + body + "\"", echo);
        }

        [Test]
        public void TheServerSeesEachHeaderOnce()
        {
            Dictionary<string, string> headers = new Dictionary<string, string>();
            headers["X-One"] = "1";
            headers["X-Two"] = "two: parts";
            WWW request = Keep(new WWW(m_Server + "/echo", null, headers));
            RunToDone(request);
            string seen = LastRequest();
            Assert.AreEqual(1, Occurrences(seen, "[\"X-One\", \"1\"]"), seen);
            Assert.AreEqual(1, Occurrences(seen, "[\"X-Two\", \"two: parts\"]"), seen);
        }

        // --- Reading ---

        [Test]
        public void TextAndHeadersWaitForTheTransfer()
        {
            WWW request = Keep(new WWW(m_Server + "/echo"));
            Assert.IsFalse(request.isDone);
            VornaException text = Assert.Throws<VornaException>(() => { string t = request.text; });
            Assert.AreEqual(WWW.kTextNotReady, text.Message);
            VornaException headers = Assert.Throws<VornaException>(() => { object h = request.responseHeaders; });
            Assert.AreEqual(WWW.kHeadersNotReady, headers.Message);

            RunToDone(request);
            StringAssert.StartsWith("{\"method\": \"GET\"", request.text);
            Dictionary<string, string> parsed = request.responseHeaders;
            Assert.AreEqual("application/json", parsed["CONTENT-TYPE"]);
            Assert.AreEqual(request.bytes.Length.ToString(), parsed["CONTENT-LENGTH"]);
        }

        [Test]
        public void ADisposedRequestRaisesOnEveryReadAndDisposesTwiceHarmlessly()
        {
            WWW request = new WWW(m_Server + "/echo");
            RunToDone(request);
            request.Dispose();
            request.Dispose();
            Action[] reads = {
                () => { string t = request.text; },
                () => { object h = request.responseHeaders; },
                () => { byte[] b = request.bytes; },
                () => { string e = request.error; },
                () => { bool d = request.isDone; },
            };
            foreach (Action read in reads)
                Assert.AreEqual(kDisposed, Assert.Throws<NullReferenceException>(() => read()).Message);
        }

        static string Describe(Dictionary<string, string> headers)
        {
            List<string> keys = new List<string>(headers.Keys);
            keys.Sort(string.CompareOrdinal);
            System.Text.StringBuilder text = new System.Text.StringBuilder();
            foreach (string key in keys)
                text.Append(key).Append("=").Append(headers[key]).Append("\n");
            return text.ToString();
        }

        [Test]
        public void ResponseHeadersAreCurlsReadingOfTheSameResponse()
        {
            string url = m_Server + "/ordered";
            WWW request = Keep(new WWW(url));
            RunToDone(request);
            System.Diagnostics.ProcessStartInfo start = new System.Diagnostics.ProcessStartInfo("curl", "-s -i --max-time 30 " + url);
            start.UseShellExecute = false;
            start.RedirectStandardOutput = true;
            string output;
            using (System.Diagnostics.Process curl = System.Diagnostics.Process.Start(start))
            {
                output = curl.StandardOutput.ReadToEnd();
                Assert.IsTrue(curl.WaitForExit(30000), "curl did not finish");
            }
            int end = output.IndexOf("\r\n\r\n", StringComparison.Ordinal);
            Assert.Greater(end, 0, output);
            Dictionary<string, string> theirs = WWW.ParseHeaderText(output.Substring(0, end));
            Dictionary<string, string> ours = request.responseHeaders;
            StringAssert.StartsWith("HTTP/1.", theirs[WWW.kStatusKey]);
            // The platform hands over the header lines only; the two dates
            // may be a second apart.
            theirs.Remove(WWW.kStatusKey);
            theirs.Remove("DATE");
            ours.Remove("DATE");
            Assert.AreEqual("c, d", ours["X-THIRD"]);
            Assert.AreEqual(Describe(theirs), Describe(ours));
        }

        // --- Failures ---

        [Test]
        public void ANotFoundCompletesWithItsStatusAtTheStartOfTheError()
        {
            WWW request = Keep(new WWW(m_Server + "/status/404"));
            RunToDone(request);
            StringAssert.StartsWith("404: ", request.error);
        }

        [Test]
        public void AClosedPortCompletesWithAnError()
        {
            WWW request = Keep(new WWW(WebHost.ClosedPortUrl()));
            RunToDone(request);
            Assert.IsFalse(string.IsNullOrEmpty(request.error));
        }

        [Test]
        public void AHeaderValueWithALineBreakFailsBeforeAnythingIsSent()
        {
            // The server's log reaches us on its own schedule, so the refused
            // request sits between two sound ones whose records we wait for:
            // had it gone out, its record would lie between theirs.
            const string kBefore = "/echo?before-the-refused-header";
            const string kAfter = "/echo?after-the-refused-header";
            RunToDone(Keep(new WWW(m_Server + kBefore)));
            Assert.IsTrue(WebHost.PumpUntil(() => WebHost.Requests().Contains(kBefore)), "the first record never came");
            Dictionary<string, string> headers = new Dictionary<string, string>();
            headers["X-Smuggle"] = "a\r\nX-Other: b";
            WWW request = Keep(new WWW(m_Server + "/echo", null, headers));
            RunToDone(request);
            Assert.IsFalse(string.IsNullOrEmpty(request.error));
            RunToDone(Keep(new WWW(m_Server + kAfter)));
            Assert.IsTrue(WebHost.PumpUntil(() => WebHost.Requests().Contains(kAfter)), "the last record never came");
            string log = WebHost.Requests();
            int first = log.IndexOf(kBefore, StringComparison.Ordinal);
            int last = log.IndexOf(kAfter, StringComparison.Ordinal);
            string between = log.Substring(first, last - first);
            // The rest of the first record and the start of the last.
            Assert.AreEqual(2, between.Split(new[] { '\n' }, StringSplitOptions.RemoveEmptyEntries).Length, between);
            StringAssert.DoesNotContain("X-Smuggle", log);
        }

        // --- Coroutines ---

        [Test]
        public void ACoroutineResumesAfterTheTransferEvenWhenTheScriptDisposedTheRequest()
        {
            Game.WebWaiter.resumed = false;
            Game.WebWaiter.doneWhenResumed = false;
            GameObject holder = Host.NewGameObject("waiter");
            MonoBehaviour waiter = Host.AddScript(holder, typeof(Game.WebWaiter));
            waiter.StartCoroutine("Fetch", m_Server + "/echo?waiter");
            WWW request = Game.WebWaiter.request;
            Assert.IsNotNull(request);
            // Finished, and disposed before the coroutine's next check: the
            // wait holds the transfer of its own.
            RunToDone(request);
            request.Dispose();
            Assert.IsFalse(Game.WebWaiter.resumed);
            Host.RunFrames(2);
            Assert.IsTrue(Game.WebWaiter.resumed);
            Assert.IsTrue(Game.WebWaiter.doneWhenResumed);
            Assert.AreEqual(1, Occurrences(WebHost.Requests(), "\"path\": \"/echo?waiter\""));
        }
    }
}
