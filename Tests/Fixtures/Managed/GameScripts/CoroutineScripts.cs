// Script behaviours whose coroutines the coroutine tests watch: each step
// reports itself (Probe.Record) so the tests see which frame phase resumed
// it.
using System.Collections;
using VornaEngine;

namespace LifeCycle
{
    public class CoroutineHost : MonoBehaviour
    {
        // Set by the tests before a coroutine that yields it starts; read in
        // the coroutine's first step, which runs inside the start call.
        public static AsyncOperation Operation;
        public static Coroutine Shared;
        public static WWW Request;

        void Update() { Probe.Record(this, "Update"); }
        void LateUpdate() { Probe.Record(this, "LateUpdate"); }

        IEnumerator NeverYields() { Probe.Record(this, "NeverYields"); yield break; }
        IEnumerator WithArgument(object value) { Probe.Record(this, "WithArgument " + value); yield return null; Probe.Record(this, "WithArgument done"); }
        IEnumerator YieldNull()
        {
            Probe.Record(this, "YieldNull 0");
            yield return null;
            Probe.Record(this, "YieldNull 1");
            yield return null;
            Probe.Record(this, "YieldNull 2");
        }
        IEnumerator LongWait() { yield return new WaitForSeconds(1000f); Probe.Record(this, "LongWait 1"); }
        IEnumerator NaNWait() { yield return new WaitForSeconds(float.NaN); Probe.Record(this, "NaNWait 1"); }
        IEnumerator Seconds() { Probe.Record(this, "Seconds 0"); yield return new WaitForSeconds(0.5f); Probe.Record(this, "Seconds 1"); }
        IEnumerator Fixed() { yield return new WaitForFixedUpdate(); Probe.Record(this, "Fixed 1"); }
        IEnumerator EndOfFrame() { yield return new WaitForEndOfFrame(); Probe.Record(this, "EndOfFrame 1"); }
        IEnumerator Other() { yield return 7; Probe.Record(this, "Other 1"); }
        IEnumerator Throws() { Probe.Record(this, "Throws 0"); yield return null; throw new System.InvalidOperationException("step failed"); }

        IEnumerator Short() { Probe.Record(this, "Short 0"); yield return null; Probe.Record(this, "Short 1"); }
        IEnumerator Slow() { yield return null; yield return null; Probe.Record(this, "Slow done"); }
        IEnumerator Waiter() { Probe.Record(this, "Waiter 0"); yield return StartCoroutine("Short", null); Probe.Record(this, "Waiter 1"); }
        IEnumerator WaitsForFinished()
        {
            Coroutine done = StartCoroutine("Short", null);
            yield return null;
            yield return null;
            Probe.Record(this, "before");
            yield return done;
            Probe.Record(this, "after");
        }
        IEnumerator WaitsForSlow() { yield return StartCoroutine("Slow", null); Probe.Record(this, "WaitsForSlow resumed"); }
        IEnumerator FirstWaiter() { yield return Shared; Probe.Record(this, "First resumed"); }
        IEnumerator SecondWaiter() { yield return Shared; Probe.Record(this, "Second resumed"); }
        IEnumerator TwoWaiters()
        {
            Shared = StartCoroutine("Slow", null);
            StartCoroutine("FirstWaiter", null);
            StartCoroutine("SecondWaiter", null);
            yield break;
        }
        IEnumerator FromEnumerator() { StartCoroutine_Auto(YieldNull()); yield break; }

        // What starting a null routine raises, on any behaviour, live or not.
        public static string StartNullRoutineOn(MonoBehaviour behaviour)
        {
            try { behaviour.StartCoroutine_Auto(null); return "no exception"; }
            catch (System.NullReferenceException e) { return e.Message; }
        }
        public static string StartNullNameOn(MonoBehaviour behaviour)
        {
            try { behaviour.StartCoroutine((string)null, null); return "no exception"; }
            catch (System.NullReferenceException e) { return e.Message; }
        }

        IEnumerator AwaitRequest() { Probe.Record(this, "Www 0"); yield return Request; Probe.Record(this, "Www 1"); }
        IEnumerator AwaitOperation() { Probe.Record(this, "Op 0"); yield return Operation; Probe.Record(this, "Op 1"); }

        IEnumerator Loop()
        {
            while (true)
            {
                Probe.Record(this, "Loop");
                yield return null;
            }
        }
        IEnumerator StopsAll() { yield return null; Probe.Record(this, "StopsAll"); StopAllCoroutines(); yield return null; Probe.Record(this, "StopsAll after"); }
    }

    // The host that also reports its fixed steps.
    public class CoroutineFixedHost : CoroutineHost
    {
        void FixedUpdate() { Probe.Record(this, "FixedUpdate"); }
    }

    // Start as a coroutine: its first step runs inside the Start call.
    public class StartsAsCoroutine : MonoBehaviour
    {
        void Update() { Probe.Record(this, "Update"); }
        IEnumerator Start()
        {
            Probe.Record(this, "Start 0");
            yield return null;
            Probe.Record(this, "Start 1");
        }
    }

    // Starts a next-frame wait inside Update, before the frame's after-Update
    // delayed-call pass.
    public class StartsInUpdate : MonoBehaviour
    {
        bool m_Started;
        void Update()
        {
            Probe.Record(this, "Update");
            if (m_Started)
                return;
            m_Started = true;
            StartCoroutine("Step", null);
        }
        void LateUpdate() { Probe.Record(this, "LateUpdate"); }
        IEnumerator Step() { yield return null; Probe.Record(this, "Step 1"); }
    }
}
