// Script behaviours that the message and component-lookup tests call by
// name and through the engine's messages; each reports what it received.
using System;
using System.Collections;
using System.Runtime.InteropServices;
using VornaEngine;

namespace LifeCycle
{
    public static class MessageProbe
    {
        [DllImport("__Internal")] static extern void MessageTestDestroyGameObject(int instanceId);
        [DllImport("__Internal")] static extern void MessageTestJoinSender();

        public static void DestroyGameObject(VornaEngine.Object behaviour) { MessageTestDestroyGameObject(behaviour.GetInstanceId()); }
        public static void JoinSender() { MessageTestJoinSender(); }
    }

    /// The game object's own message calls, as a script makes them.
    public static class MessageCalls
    {
        public static void Send(GameObject target, string method, object value, int how, int options)
        {
            if (how == 0) target.SendMessage(method, value, (SendMessageOptions)options);
            else if (how == 1) target.SendMessageUpwards(method, value, (SendMessageOptions)options);
            else target.BroadcastMessage(method, value, (SendMessageOptions)options);
        }
    }

    public interface IPingable {}
    public class PingBase : MonoBehaviour {}

    public class Pinged : PingBase, IPingable
    {
        void Ping() { Probe.Record(this, "Ping"); }
        void Say(object value) { Probe.Record(this, Describe(value)); }

        public static string Describe(object value)
        {
            if (value == null)
                return "null";
            if (value is object[])
            {
                string text = "[";
                foreach (object item in (object[])value)
                    text += (text.Length > 1 ? "," : "") + Describe(item);
                return text + "]";
            }
            if (value is string)
                return "\"" + value + "\"";
            return value.GetType().Name + " " + value;
        }
    }

    public class PingedToo : MonoBehaviour { void Ping() { Probe.Record(this, "Ping"); } }
    public class NoPing : MonoBehaviour { void Pong() { Probe.Record(this, "Pong"); } }

    public class DestroysGameObjectOnPing : MonoBehaviour
    {
        void Ping() { Probe.Record(this, "Ping"); MessageProbe.DestroyGameObject(this); }
    }

    public class JoinsSenderOnPing : MonoBehaviour
    {
        void Ping() { Probe.Record(this, "Ping"); MessageProbe.JoinSender(); Probe.Record(this, "Joined"); }
    }

    public class Arguments : MonoBehaviour
    {
        void TakesFloat(float value) { Probe.Record(this, "float " + value.ToString(System.Globalization.CultureInfo.InvariantCulture)); }
        void TakesInt(int value) { Probe.Record(this, "int " + value); }
        void TakesTwo(int a, int b) { Probe.Record(this, "two"); }
        void TakesCollider(Collider collider) { Probe.Record(this, "collider"); }
        IEnumerator Routine() { Probe.Record(this, "Routine"); yield return null; Probe.Record(this, "Resumed"); }
    }

    public class Messages : MonoBehaviour
    {
        void OnTriggerEnter(Collider other) { Probe.Record(this, "OnTriggerEnter " + (other != null)); }
        void OnWillRenderObject() { Probe.Record(this, "OnWillRenderObject"); }
        void OnAnimatorIK(int layer) { Probe.Record(this, "OnAnimatorIK " + layer); }
        void OnJointBreak(float force) { Probe.Record(this, "OnJointBreak " + force.ToString(System.Globalization.CultureInfo.InvariantCulture)); }
        void OnControllerColliderHit(Collider hit) { Probe.Record(this, "OnControllerColliderHit"); }
        IEnumerator OnLevelWasLoaded(int level) { Probe.Record(this, "OnLevelWasLoaded " + level); yield return null; Probe.Record(this, "Resumed"); }
    }

    public class CollisionMessages : MonoBehaviour
    {
        void OnCollisionStay(Collision c) {}
        void OnCollisionExit(Collision c) {}
        void OnAnimatorMove() {}
    }
    public class RenderAndIK : MonoBehaviour
    {
        void OnWillRenderObject() {}
        void OnAnimatorIK(int layer) {}
        void OnCollisionEnter2D(object c) {}
    }
}
