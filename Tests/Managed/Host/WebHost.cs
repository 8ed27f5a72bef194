// The web tests' loopback server (http.server on 127.0.0.1, an ephemeral
// port): /echo answers with the request it saw as JSON, /status/N with that
// status. Waits are bounded pumps of the web requests' run loop.
using System;
using System.Runtime.CompilerServices;

namespace VornaTests
{
    public static class WebHost
    {
        // The server's address "http://127.0.0.1:PORT", or null when it did
        // not start.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string Start();

        // Application.OpenURL through the player's checking opener, whose
        // last step records the URL instead of opening it (false: no opener).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RecordOpenedURLs(bool on);
        // The URLs handed on since, one a line.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string OpenedURLs();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Stop();

        // One turn of the web requests' run loop, after waiting at most
        // 50 ms for work.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Turn();

        // Runs the loop's turns until the condition holds, at most 30 s;
        // false when it never held.
        public static bool PumpUntil(Func<bool> condition)
        {
            System.Diagnostics.Stopwatch bound = System.Diagnostics.Stopwatch.StartNew();
            while (!condition())
            {
                if (bound.Elapsed.TotalSeconds > 30)
                    return false;
                Turn();
            }
            return true;
        }

        // The requests the server received, one JSON record a line.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string Requests();

        // An address on which nothing listens.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string ClosedPortUrl();
    }
}
