// The first-pass look and trigger scripts over scenes built here: the look
// axes' clamp and modes, with the axis values read back in the same frame,
// and the trigger actions set off by a kinematic body entering a real
// trigger collider.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class AxisLookAndTriggersTests
    {
        [SetUp]
        public void SetUp()
        {
            Game.FrameProbe.Clear();
            Game.CompleteListener.heard.Clear();
        }

        [TearDown]
        public void TearDown() { Game.FrameProbe.Clear(); }

        // --- Look ---

        // A finger dragged up and right moves the mouse axes every frame.
        const string kDrag = "0 touch 0 began 100 300\n1 touch 0 moved 110 280\n2 touch 0 moved 120 260\n" +
                             "3 touch 0 moved 130 240\n4 touch 0 moved 140 220\n5 touch 0 ended 140 220\n";

        sealed class Look
        {
            public InputAxisLook look;
            public List<Vector2> axes = new List<Vector2>();  // (h, v) per frame
        }

        static Look NewLook(LookAxes mode, float startYaw)
        {
            GameObject holder = Host.NewGameObject("Turret");
            Vector3 origin = Vector3.zero;
            Quaternion yaw = Quaternion.Euler(0f, startYaw, 0f);
            Host.SetWorldPose(holder, ref origin, ref yaw);
            var look = new Look();
            look.look = (InputAxisLook)Host.AddScript(holder, typeof(InputAxisLook));
            look.look.axisMode = mode;
            Host.AddScript(holder, typeof(Game.FrameProbe));
            Look captured = look;
            Game.FrameProbe.onUpdate = () => captured.axes.Add(new Vector2(Input.GetAxis("Mouse X"),
                                                                           Input.GetAxis("Mouse Y")));
            return look;
        }

        static float Wrapped(float degrees)
        {
            return Mathf.Repeat(degrees, 360f);
        }

        [Test]
        public void BothAxesTurnFreelyAboutYAndClampTheVerticalAngle()
        {
            Look look = NewLook(LookAxes.Both, 30f);
            look.look.verticalAngle = 55f;
            look.look.verticalSensitivity = 1000f;  // any upward motion passes the limit
            Assert.IsNull(Host.PlayInput(kDrag));
            Host.RunFrames(6);
            float v = 0f, h = 0f;
            foreach (Vector2 axes in look.axes)
            {
                h += axes.x;
                v += axes.y;
            }
            Assert.Greater(v, 0.01f, "the drag moved the vertical axis");
            Assert.AreEqual(60f, look.look.verticalAngle, "stops at the maximum");
            Vector3 euler = look.look.transform.localEulerAngles;
            Assert.AreEqual(300f, euler.x, 1e-3f, "x -60, read back in [0, 360)");
            Assert.AreEqual(Wrapped(30f + h * 15f), euler.y, 1e-2f, "yaw by h x 15 every frame");
            Assert.AreEqual(0f, euler.z, 1e-3f);
        }

        [Test]
        public void HorizontalOnlyTurnsAboutItsOwnYAndLeavesTheVerticalAngle()
        {
            Look look = NewLook(LookAxes.HorizontalOnly, 0f);
            look.look.verticalAngle = 12f;
            look.look.transform.localRotation = Quaternion.Euler(20f, 0f, 0f);  // own y is tilted
            Assert.IsNull(Host.PlayInput(kDrag));
            Host.RunFrames(6);
            Quaternion expected = Quaternion.Euler(20f, 0f, 0f);
            foreach (Vector2 axes in look.axes)
                expected = expected * Quaternion.Euler(0f, axes.x * 15f, 0f);
            Assert.Less(FlightNumbers.Apart(expected, look.look.transform.localRotation), 1e-5f);
            Assert.AreEqual(12f, look.look.verticalAngle);
        }

        [TestCase(LookAxes.VerticalOnly)]
        [TestCase((LookAxes)7)]
        public void OtherModesTurnOnlyVertically(LookAxes mode)
        {
            Look look = NewLook(mode, 40f);
            Assert.IsNull(Host.PlayInput(kDrag));
            Host.RunFrames(6);
            float v = 0f;
            foreach (Vector2 axes in look.axes)
                v = Mathf.Clamp(v + axes.y * 15f, -60f, 60f);
            Assert.AreEqual(v, look.look.verticalAngle, 1e-4f);
            Vector3 euler = look.look.transform.localEulerAngles;
            Assert.AreEqual(Wrapped(-v), euler.x, 1e-2f);
            Assert.AreEqual(40f, euler.y, 1e-3f, "the yaw is kept");
        }

        // The lock shows as a torque that turns nothing; without the look
        // script the same torque turns the body. The look turns by the
        // horizontal axis only, which stays at 0.
        [Test]
        public void StartLocksTheRotationOfARigidBody()
        {
            foreach (bool looking in new[] { false, true })
            {
                GameObject holder = Host.NewGameObject("Head");
                var body = (Rigidbody)holder.AddComponent(typeof(Rigidbody));
                if (looking)
                    ((InputAxisLook)Host.AddScript(holder, typeof(InputAxisLook))).axisMode = LookAxes.HorizontalOnly;
                Host.RunFrames(1);
                for (int frame = 0; frame < 10; ++frame)
                {
                    body.AddTorque(new Vector3(0f, 50f, 0f));
                    Host.RunFrames(1);
                }
                float turned = Quaternion.Angle(Quaternion.identity, holder.transform.rotation);
                if (looking)
                    Assert.Less(turned, 1e-3f, "locked");
                else
                    Assert.Greater(turned, 1f, "the torque turns a free body");
                Object.DestroyImmediate(holder);
            }
            // Without a body there is nothing to lock, and nothing is logged.
            Host.AddScript(Host.NewGameObject("Bodiless"), typeof(InputAxisLook));
            Host.RunFrames(1);
            Assert.AreEqual(0, Host.LogCount());
        }

        // --- Triggers ---

        // A trigger box at the origin with the activator, and a kinematic
        // ball that passes through it as often as asked.
        static TriggerActivator NewTrigger(GameObject owner)
        {
            var box = (BoxCollider)owner.AddComponent(typeof(BoxCollider));
            Host.SetTrigger(box, true);
            return (TriggerActivator)Host.AddScript(owner, typeof(TriggerActivator));
        }

        static void PassThrough(int times)
        {
            GameObject ball = Host.NewGameObject("Ball");
            Vector3 away = new Vector3(0f, 0f, 10f);
            Quaternion none = Quaternion.identity;
            Host.SetWorldPose(ball, ref away, ref none);
            ball.AddComponent(typeof(BoxCollider));
            var body = (Rigidbody)ball.AddComponent(typeof(Rigidbody));
            body.isKinematic = true;
            Host.RunFrames(3);
            for (int i = 0; i < times; ++i)
            {
                body.MovePosition(Vector3.zero);
                Host.RunFrames(4);
                body.MovePosition(away);
                Host.RunFrames(4);
            }
            Object.DestroyImmediate(ball);
        }

        [Test]
        public void BroadcastReachesTheTargetsScriptsAndItsChildren()
        {
            GameObject zone = Host.NewGameObject("Zone");
            TriggerActivator trigger = NewTrigger(zone);
            trigger.action = TriggerAction.Broadcast;
            Host.AddScript(zone, typeof(Game.CompleteListener));
            GameObject child = Host.NewGameObject("Child");
            Host.SetParent(child, zone);
            Host.AddScript(child, typeof(Game.CompleteListener));
            GameObject elsewhere = Host.NewGameObject("Elsewhere");
            Host.AddScript(elsewhere, typeof(Game.CompleteListener));
            Assert.AreEqual("Complete", GameConstants.Text("Assembly-Game-firstpass", "FinishBroadcast"));
            PassThrough(1);
            CollectionAssert.AreEquivalent(new[] { "Zone", "Child" }, Game.CompleteListener.heard);
        }

        [Test]
        public void ReplaceClonesAtTheTargetsPoseAndRemovesItAtTheFramesEnd()
        {
            GameObject zone = Host.NewGameObject("Zone");
            TriggerActivator trigger = NewTrigger(zone);
            GameObject gate = Host.NewGameObject("Gate");
            Vector3 at = new Vector3(4f, 1f, 2f);
            Quaternion turned = Quaternion.Euler(0f, 45f, 0f);
            Host.SetWorldPose(gate, ref at, ref turned);
            GameObject rubble = Host.NewGameObject("Rubble");
            trigger.action = TriggerAction.Replace;
            trigger.target = gate;
            trigger.replacement = rubble;
            PassThrough(1);
            Assert.IsTrue(gate == null, "the target is gone");
            GameObject clone = GameObject.Find("Rubble(Clone)");
            Assert.IsNotNull(clone);
            Assert.AreEqual(at, clone.transform.position);
            Assert.Less(Quaternion.Angle(turned, clone.transform.rotation), 1e-3f);

            // Without a replacement the target stays.
            GameObject zone2 = Host.NewGameObject("Zone 2");
            Vector3 far = new Vector3(0f, 50f, 0f);
            Host.SetWorldPose(zone2, ref far, ref turned);
            TriggerActivator keep = NewTrigger(zone2);
            GameObject wall = Host.NewGameObject("Wall");
            keep.action = TriggerAction.Replace;
            keep.target = wall;
            keep.Activate();
            Host.RunFrames(1);
            Assert.IsTrue(wall != null);
        }

        [Test]
        public void ActionsOnABehavioursObjectOrTheBehaviour()
        {
            var cases = new[] {
                new { action = TriggerAction.Activate, startActive = false, startEnabled = false,
                      active = true, enabled = false },
                new { action = TriggerAction.Deactivate, startActive = true, startEnabled = true,
                      active = false, enabled = true },
                new { action = TriggerAction.Enable, startActive = true, startEnabled = false,
                      active = true, enabled = true },
            };
            foreach (var c in cases)
            {
                GameObject zone = Host.NewGameObject("Zone " + c.action);
                TriggerActivator trigger = NewTrigger(zone);
                GameObject other = Host.NewGameObject("Other " + c.action);
                var behaviour = (Behaviour)Host.AddScript(other, typeof(Game.CompleteListener));
                behaviour.enabled = c.startEnabled;
                other.active = c.startActive;
                trigger.action = c.action;
                trigger.target = behaviour;
                PassThrough(1);
                Assert.AreEqual(c.active, other.active, c.action.ToString());
                Assert.AreEqual(c.enabled, behaviour.enabled, c.action.ToString());
                Object.DestroyImmediate(zone);
                Object.DestroyImmediate(other);
            }
        }

        // The animate action plays an Animation's default clip; the managed
        // Animation has no Play yet.
        [Test, Ignore("waits for the managed Animation's Play")]
        public void AnimatePlaysTheDefaultClipOfTheTargetsAnimation()
        {
        }

        // An asset (a texture, as a material would be) or a component that is
        // not a behaviour is neither a game object nor a behaviour.
        [Test]
        public void ATargetThatIsNeitherAGameObjectNorABehaviourGetsNothingDone()
        {
            foreach (TriggerAction action in Enum.GetValues(typeof(TriggerAction)))
            foreach (bool asset in new[] { true, false })
            {
                if (action == TriggerAction.Animate)
                    continue;
                GameObject zone = Host.NewGameObject("Zone");
                TriggerActivator trigger = NewTrigger(zone);
                trigger.action = action;
                trigger.target = asset ? (Object)new Texture2D(4, 4) : zone.transform;
                trigger.replacement = Host.NewGameObject("Spare");
                trigger.Activate();
                Host.RunFrames(1);
                Assert.IsTrue(zone != null && zone.active, action.ToString());
                Assert.IsNull(GameObject.Find("Spare(Clone)"), action.ToString());
                Object.DestroyImmediate(trigger.replacement);
                Object.DestroyImmediate(zone);
            }
            Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");
        }

        [Test]
        public void TheCountActsOnOneEntryUnlessRepeating()
        {
            var cases = new[] {
                new { count = 1, repeat = false, entries = 3, acts = new[] { 1 }, what = "the default: the first" },
                new { count = 3, repeat = false, entries = 4, acts = new[] { 3 }, what = "3: the third only" },
                new { count = 1, repeat = true, entries = 4, acts = new[] { 1, 2, 3, 4 },
                      what = "repeating: every one, below zero too" },
            };
            foreach (var c in cases)
            {
                GameObject zone = Host.NewGameObject("Zone");
                TriggerActivator trigger = NewTrigger(zone);
                trigger.action = TriggerAction.Broadcast;
                trigger.triggerCount = c.count;
                trigger.repeatTrigger = c.repeat;
                Host.AddScript(zone, typeof(Game.CompleteListener));
                var acted = new List<int>();
                for (int entry = 1; entry <= c.entries; ++entry)
                {
                    int before = Game.CompleteListener.heard.Count;
                    PassThrough(1);
                    if (Game.CompleteListener.heard.Count > before)
                        acted.Add(entry);
                    Assert.LessOrEqual(Game.CompleteListener.heard.Count - before, 1, c.what);
                }
                Assert.AreEqual(c.acts, acted.ToArray(), c.what);
                Assert.AreEqual(c.count - c.entries, trigger.triggerCount, c.what);
                Object.DestroyImmediate(zone);
                Game.CompleteListener.heard.Clear();
            }
        }
    }
}
