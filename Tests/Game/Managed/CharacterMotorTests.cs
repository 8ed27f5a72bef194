// The character motor on the physics kit: boxes for floors, ceilings,
// slopes and platforms, a character controller with the motor, stepped by
// Host.RunFrames. Heights and times are checked against the numpy step
// model of Tests/Game/Models/motor_models.py, which knows nothing of the kit.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Reflection;
using NUnit.Framework;
using VornaEngine;
using VornaTests;

namespace Game
{
    // Notes the motor's messages.
    public class MotorMessageLog : MonoBehaviour
    {
        public static List<string> heard = new List<string>();

        void OnFall() { heard.Add("fall"); }
        void OnLand() { heard.Add("land"); }
        void OnJump() { heard.Add("jump"); }
        void OnExternalVelocity() { heard.Add("push"); }
    }
}

namespace VornaEngine.Tests
{
    static class MotorModels
    {
        static string Script()
        {
            string flight = Environment.GetEnvironmentVariable("VORNA_GAME_FLIGHT_MODEL");
            Assert.IsNotNull(flight, "VORNA_GAME_FLIGHT_MODEL");
            return Path.Combine(Path.GetDirectoryName(flight), "motor_models.py");
        }

        internal static float[] Run(string command, params float[] values)
        {
            string python = Environment.GetEnvironmentVariable("VORNA_GAME_MODEL_PYTHON");
            Assert.IsNotNull(python, "VORNA_GAME_MODEL_PYTHON");
            var arguments = new List<string> { "\"" + Script() + "\"", command };
            foreach (float value in values)
                arguments.Add(FlightNumbers.Bits(value));
            var start = new ProcessStartInfo(python, string.Join(" ", arguments.ToArray()));
            start.UseShellExecute = false;
            start.RedirectStandardOutput = true;
            start.RedirectStandardError = true;
            using (Process model = Process.Start(start))
            {
                string output = model.StandardOutput.ReadToEnd();
                string errors = model.StandardError.ReadToEnd();
                model.WaitForExit();
                Assert.AreEqual(0, model.ExitCode, errors);
                string[] words = output.Trim().Split(' ');
                var result = new float[words.Length];
                for (int i = 0; i < words.Length; ++i)
                    result[i] = BitConverter.ToSingle(BitConverter.GetBytes(Convert.ToUInt32(words[i], 16)), 0);
                return result;
            }
        }
    }

    [TestFixture]
    public class CharacterMotorTests
    {
        const float kStep = 0.02f;
        readonly List<GameObject> made = new List<GameObject>();

        [SetUp]
        public void SetUp()
        {
            Game.FrameProbe.Clear();
            Game.MotorMessageLog.heard.Clear();
            Host.ClearLog();
            Time.timeScale = 1f;
        }

        [TearDown]
        public void TearDown()
        {
            Time.timeScale = 1f;
            foreach (GameObject gameObject in made)
                if (gameObject)
                    Object.DestroyImmediate(gameObject);
            made.Clear();
            Game.FrameProbe.Clear();
        }

        GameObject New(string name)
        {
            GameObject gameObject = Host.NewGameObject(name);
            made.Add(gameObject);
            return gameObject;
        }

        // A box collider of the given size, centred at the position.
        GameObject Box(string name, Vector3 position, Vector3 size, Quaternion rotation)
        {
            GameObject box = New(name);
            Host.SetWorldPose(box, ref position, ref rotation);
            box.transform.localScale = size;
            box.AddComponent(typeof(BoxCollider));
            return box;
        }

        // A floor whose top is y = 0.
        GameObject Floor()
        {
            return Box("Floor", new Vector3(0f, -0.5f, 0f), new Vector3(200f, 1f, 200f), Quaternion.identity);
        }

        // The capsule (height 2, radius 0.5, centre 0) with its feet at the point.
        CharacterMotorScript Character(Vector3 feet)
        {
            GameObject sailor = New("Sailor");
            Vector3 position = feet + new Vector3(0f, 1.05f, 0f);
            Quaternion rotation = Quaternion.identity;
            Host.SetWorldPose(sailor, ref position, ref rotation);
            sailor.AddComponent(typeof(CharacterController));
            Host.AddScript(sailor, typeof(Game.MotorMessageLog));
            var motor = (CharacterMotorScript)Host.AddScript(sailor, typeof(CharacterMotorScript));
            Host.AddScript(sailor, typeof(Game.FrameProbe));
            return motor;
        }

        // Runs until the motor has made the number of fixed steps; the
        // action runs after each of them.
        static void RunSteps(int steps, Action<int> afterStep)
        {
            int done = 0;
            Game.FrameProbe.onFixedUpdate = () => {
                if (done < steps && afterStep != null)
                    afterStep(done);
                ++done;
            };
            while (done < steps)
                Host.RunFrames(1);
            Game.FrameProbe.onFixedUpdate = null;
        }

        static float Horizontal(Vector3 v) { return new Vector3(v.x, 0f, v.z).magnitude; }

        // Stands the character on the floor.
        static void Settle(CharacterMotorScript motor)
        {
            RunSteps(20, null);
            Assert.IsTrue(motor.IsOnGround(), "standing");
            Assert.AreEqual(1f, motor.groundSurfaceNormal.y, 1e-4f, "on level ground");
        }

        // --- Pure arithmetic ---

        [Test]
        public void SpeedLimitAndJumpSpeedAgreeWithTheModel()
        {
            Floor();
            CharacterMotorScript motor = Character(Vector3.zero);
            motor.movementSettings.forwardSpeed = 10f;
            motor.movementSettings.sidewaysSpeed = 5f;
            motor.movementSettings.backwardSpeed = 3f;
            float[] directions = { 1f, 1f, 0f, 0f, 0f, -1f, 1f, 0f, 0f, 2f, -0.3f, -0.8f, 0.6f, 0.2f };
            var arguments = new List<float> { 10f, 5f, 3f };
            arguments.AddRange(directions);
            float[] expected = MotorModels.Run("speed", arguments.ToArray());
            for (int i = 0; i < directions.Length / 2; ++i)
            {
                var local = new Vector3(directions[2 * i], 0f, directions[2 * i + 1]);
                Assert.AreEqual(expected[i], motor.SpeedLimitForDirection(local), 1e-5f, local.ToString());
            }
            Assert.AreEqual(6.3245554f, motor.SpeedLimitForDirection(new Vector3(1f, 0f, 1f)), 1e-5f);
            Assert.AreEqual(0f, motor.SpeedLimitForDirection(Vector3.zero));
            Assert.AreEqual(3f, motor.SpeedLimitForDirection(new Vector3(0f, 0f, -1f)), 1e-6f, "backward");
            Assert.AreEqual(4.472136f, motor.JumpSpeedForHeight(1f), 1e-6f);
            Assert.AreEqual(30f, motor.AccelerationLimit(true));
            Assert.AreEqual(20f, motor.AccelerationLimit(false));
        }

        // --- Jumps ---

        [TestCase(-1, TestName = "HeldFromTakeOffReachesMinimumPlusHeld")]
        [TestCase(0, TestName = "ReleasedAtOnceReachesTheMinimum")]
        public void JumpHeightsAndFlightTimesAgreeWithTheModel(int holdSteps)
        {
            Floor();
            CharacterMotorScript motor = Character(Vector3.zero);
            Settle(motor);
            float floorY = motor.transform.position.y;
            float apex = floorY;
            int takeOff = -1, landing = -1;
            motor.jumpInput = true;
            RunSteps(200, step => {
                if (takeOff < 0 && motor.IsInJump())
                    takeOff = step;
                if (takeOff >= 0 && holdSteps >= 0 && step - takeOff >= holdSteps)
                    motor.jumpInput = false;
                apex = Math.Max(apex, motor.transform.position.y);
                if (takeOff >= 0 && landing < 0 && step > takeOff && motor.IsOnGround())
                    landing = step;
            });
            motor.jumpInput = false;
            float[] model = MotorModels.Run("jump", kStep, holdSteps, 10f, 1f, 4.1f);
            float oneStep = 4.472136f * kStep;
            Assert.AreEqual(model[0], apex - floorY, oneStep, "apex height");
            Assert.AreEqual(holdSteps < 0 ? 5.1f : 1f, apex - floorY, 0.1f, "about the base height, plus the extra height when held");
            Assert.AreEqual(model[2], landing - takeOff, 2f, "steps in the air");
            CollectionAssert.AreEqual(new[] { "jump", "land" }, Game.MotorMessageLog.heard, "one jump, one landing");
        }

        // The landing step of a fall from 3 units, then presses held from
        // 8 and 12 steps before it.
        [Test]
        public void JumpPressesAreBufferedForAFifthOfASecond()
        {
            Floor();
            CharacterMotorScript motor = Character(new Vector3(0f, 3f, 0f));
            int landing = -1;
            RunSteps(80, step => {
                if (landing < 0 && step > 0 && motor.IsOnGround())
                    landing = step;
            });
            float[] fall = MotorModels.Run("fall", kStep, 3f, 10f, 20f);
            Assert.AreEqual(fall[0], landing, 1.5f, "landing step against the model");
            TearDown();
            SetUp();
            foreach (int before in new[] { 8, 12 })
            {
                Floor();
                motor = Character(new Vector3(0f, 3f, 0f));
                RunSteps(landing + 10, step => {
                    if (step == landing - before - 1)
                        motor.jumpInput = true;
                });
                bool jumped = Game.MotorMessageLog.heard.Contains("jump");
                Assert.AreEqual(before == 8, jumped, "held from " + before * kStep + " s before landing");
                if (jumped)
                    CollectionAssert.AreEqual(new[] { "fall", "land", "jump" }, Game.MotorMessageLog.heard);
                motor.jumpInput = false;
                TearDown();
                SetUp();
            }
        }

        [Test]
        public void ACeilingEndsTheHeldJump()
        {
            Floor();
            Box("Ceiling", new Vector3(0f, 3.5f, 0f), new Vector3(10f, 1f, 10f), Quaternion.identity);
            CharacterMotorScript motor = Character(Vector3.zero);
            Settle(motor);
            motor.jumpInput = true;
            bool hitCeiling = false, heldAfterHit = false;
            float highest = 0f;
            RunSteps(80, step => {
                if (motor.HitCeiling())
                    hitCeiling = true;
                else if (hitCeiling && motor.jumpSettings.jumpHeld)
                    heldAfterHit = true;
                highest = Math.Max(highest, motor.transform.position.y);
            });
            Assert.IsTrue(hitCeiling, "HitCeiling reported");
            Assert.IsFalse(heldAfterHit, "jumpHeld cleared");
            Assert.Less(highest, 2f, "the head stopped under the ceiling");
            // Held all along: the press counts once.
            Assert.AreEqual(1, Game.MotorMessageLog.heard.FindAll(m => m == "jump").Count, "one jump per press");
            motor.jumpInput = false;
            RunSteps(2, null);
            motor.jumpInput = true;
            RunSteps(4, null);
            Assert.AreEqual(2, Game.MotorMessageLog.heard.FindAll(m => m == "jump").Count, "a new press jumps");
            motor.jumpInput = false;
        }

        // --- Ground and air ---

        [Test]
        public void WithoutInputTheGroundBrakesAtTheGroundAcceleration()
        {
            Floor();
            CharacterMotorScript motor = Character(Vector3.zero);
            Settle(motor);
            motor.movementSettings.velocity = new Vector3(8f, 0f, 6f);
            float previous = 10f;
            int stopped = -1;
            RunSteps(40, step => {
                float speed = Horizontal(motor.movementSettings.velocity);
                Assert.GreaterOrEqual(speed, previous - 30f * kStep - 1e-3f, "step " + step);
                previous = speed;
                if (stopped < 0 && speed < 1e-4f)
                    stopped = step;
            });
            Assert.AreEqual(10f / (30f * kStep), stopped + 1, 1.5f, "stops after 1/3 s");
        }

        [Test]
        public void WithoutControlTheAirKeepsTheVelocityAndTheGroundBrakes()
        {
            Floor();
            CharacterMotorScript motor = Character(Vector3.zero);
            Settle(motor);
            motor.controlEnabled = false;
            motor.ApplyExternalVelocity(new Vector3(4f, 3f, 0f));
            bool landed = false;
            float landedSpeed = -1f;
            RunSteps(100, step => {
                if (!landed && !motor.IsOnGround())
                    Assert.AreEqual(4f, motor.movementSettings.velocity.x, 1e-3f, "unchanged in the air, step " + step);
                if (!landed && motor.IsOnGround() && step > 0)
                {
                    landed = true;
                    landedSpeed = Horizontal(motor.movementSettings.velocity);
                }
            });
            Assert.IsTrue(landed);
            Assert.Greater(landedSpeed, 3f);
            Assert.AreEqual(0f, Horizontal(motor.movementSettings.velocity), 1e-4f, "braked on the ground");
            CollectionAssert.AreEqual(new[] { "push", "land" }, Game.MotorMessageLog.heard);
        }

        [Test]
        public void TheFallSpeedStopsAtTheTerminalSpeed()
        {
            Floor();
            CharacterMotorScript motor = Character(new Vector3(0f, 40f, 0f));
            float fastest = 0f;
            int landing = -1;
            RunSteps(200, step => {
                fastest = Math.Max(fastest, -motor.movementSettings.velocity.y);
                if (landing < 0 && step > 0 && motor.IsOnGround())
                    landing = step;
            });
            Assert.AreEqual(20f, fastest, 1e-3f);
            float[] fall = MotorModels.Run("fall", kStep, 40f, 10f, 20f);
            Assert.AreEqual(fall[1], fastest, 1e-3f);
            Assert.AreEqual(fall[0], landing, 1.5f, "landing step against the model");
        }

        [Test]
        public void WalkingOffALedgeKeepsTheVelocityAndDoesNotSnapDown()
        {
            Box("Ledge", new Vector3(0f, -0.5f, 0f), new Vector3(4f, 1f, 4f), Quaternion.identity);
            Box("Below", new Vector3(0f, -10.5f, 0f), new Vector3(100f, 1f, 100f), Quaternion.identity);
            CharacterMotorScript motor = Character(Vector3.zero);
            Settle(motor);
            motor.moveInput = new Vector3(1f, 0f, 0f);
            float before = 0f, after = 0f, speedBefore = 0f, speedAfter = 0f;
            bool left = false;
            RunSteps(100, step => {
                if (left)
                    return;
                if (!motor.IsOnGround())
                {
                    left = true;
                    after = motor.transform.position.y;
                    speedAfter = motor.movementSettings.velocity.x;
                    return;
                }
                before = motor.transform.position.y;
                speedBefore = motor.movementSettings.velocity.x;
            });
            Assert.IsTrue(left, "walked off");
            // The capsule's round foot rolls over the rim before the ground
            // is lost, so the speed there is a little under the top speed.
            Assert.Greater(speedBefore, 9.5f, "walking at about the top speed");
            Assert.AreEqual(speedBefore, speedAfter, 0.2f, "horizontal velocity kept");
            // The move pressed 0.3 down (the step offset); the lift undoes it.
            Assert.Greater(after, before - 0.1f, "lifted back by the push-down distance");
            Assert.AreEqual("fall", Game.MotorMessageLog.heard[0], "left the ground without a jump");
        }

        [TestCase(true)]
        [TestCase(false)]
        public void TooSteepGroundSlidesDownhillWithOrWithoutTheSlideSetting(bool slideEnabled)
        {
            // 60 degrees about z: downhill towards +x.
            Quaternion tilt = Quaternion.Euler(0f, 0f, 60f);
            Box("Slope", Vector3.zero, new Vector3(40f, 1f, 10f), tilt);
            Box("Floor", new Vector3(0f, -30f, 0f), new Vector3(200f, 1f, 200f), Quaternion.identity);
            Vector3 normal = tilt * Vector3.up;
            CharacterMotorScript motor = Character(new Vector3(-3f, -3.5f, 0f));
            motor.slideSettings.enabled = slideEnabled;
            float fastest = 0f;
            bool sliding = false, slidingReported = false;
            Vector3 downhill = new Vector3(normal.x, 0f, normal.z).normalized;
            RunSteps(60, step => {
                if (motor.IsOnGround() && motor.IsGroundTooSteep())
                {
                    sliding = true;
                    Vector3 v = motor.movementSettings.velocity;
                    fastest = Math.Max(fastest, Horizontal(v));
                    if (Horizontal(v) > 1f)
                        Assert.Greater(Vector3.Dot(new Vector3(v.x, 0f, v.z).normalized, downhill), 0.999f, "downhill");
                    slidingReported |= motor.IsSlidingDown();
                }
            });
            Assert.IsTrue(sliding, "stood on the slope");
            // The slide's 15 u/s run along the slope: 7.5 of them horizontal.
            Assert.AreEqual(7.5f, fastest, 0.1f);
            Assert.AreEqual(slideEnabled, slidingReported, "IsSlidingDown follows the setting");
        }

        // --- Ground hits ---

        static ControllerColliderHit Hit(CharacterController controller, Collider collider, Vector3 point,
                                         Vector3 normal, Vector3 moveDirection)
        {
            var hit = (ControllerColliderHit)Activator.CreateInstance(typeof(ControllerColliderHit), true);
            const BindingFlags flags = BindingFlags.Instance | BindingFlags.NonPublic;
            typeof(ControllerColliderHit).GetField("m_Controller", flags).SetValue(hit, controller);
            typeof(ControllerColliderHit).GetField("m_Collider", flags).SetValue(hit, collider);
            typeof(ControllerColliderHit).GetField("m_Point", flags).SetValue(hit, point);
            typeof(ControllerColliderHit).GetField("m_Normal", flags).SetValue(hit, normal);
            typeof(ControllerColliderHit).GetField("m_MoveDirection", flags).SetValue(hit, moveDirection);
            return hit;
        }

        [Test]
        public void GroundHitsNeedAnUpwardNormalAboveTheCurrentOneAndADownwardMove()
        {
            GameObject floor = Floor();
            var collider = (Collider)floor.GetComponent(typeof(BoxCollider));
            CharacterMotorScript motor = Character(new Vector3(0f, 50f, 0f));
            var controller = (CharacterController)motor.GetComponent(typeof(CharacterController));
            Vector3 down = Vector3.down, up = Vector3.up;
            Vector3 tilted = new Vector3(0.6f, 0.8f, 0f);
            var cases = new[] {
                // current normal, previous normal, previous point, hit normal, move, point, expected normal
                new { current = Vector3.zero, previous = Vector3.zero, at = Vector3.zero, normal = up, move = down,
                      point = new Vector3(1f, 0f, 0f), expect = up, accepted = true },
                new { current = Vector3.zero, previous = Vector3.zero, at = Vector3.zero, normal = new Vector3(1f, 0f, 0f),
                      move = down, point = Vector3.zero, expect = Vector3.zero, accepted = false },
                new { current = Vector3.zero, previous = Vector3.zero, at = Vector3.zero, normal = up, move = up,
                      point = Vector3.zero, expect = Vector3.zero, accepted = false },
                new { current = up, previous = Vector3.zero, at = Vector3.zero, normal = tilted, move = down,
                      point = Vector3.zero, expect = up, accepted = false },
                new { current = tilted * 0.5f, previous = Vector3.zero, at = Vector3.zero, normal = tilted, move = down,
                      point = Vector3.zero, expect = tilted, accepted = true },
                // The same point again (within 0.001 squared) keeps the earlier normal.
                new { current = Vector3.zero, previous = tilted, at = new Vector3(2f, 0f, 0f), normal = up, move = down,
                      point = new Vector3(2.02f, 0f, 0.02f), expect = tilted, accepted = true },
                new { current = Vector3.zero, previous = tilted, at = new Vector3(2f, 0f, 0f), normal = up, move = down,
                      point = new Vector3(2.03f, 0f, 0.02f), expect = up, accepted = true },
            };
            foreach (var c in cases)
            {
                motor.groundSurfaceNormal = c.current;
                motor.previousSurfaceNormal = c.previous;
                motor.movementSettings.previousContactPoint = c.at;
                motor.movementSettings.groundContactPoint = new Vector3(9f, 9f, 9f);
                motor.movementSettings.carriedPlatformVelocity = new Vector3(2f, 0f, 0f);
                motor.platformSettings.groundHitTransform = null;
                GameConstants.CallWith(motor, "OnControllerColliderHit", Hit(controller, collider, c.point, c.normal, c.move));
                string what = c.normal + " moving " + c.move + " at " + c.point;
                Assert.AreEqual(c.expect, motor.groundSurfaceNormal, what);
                Assert.AreEqual(c.accepted, motor.platformSettings.groundHitTransform == floor.transform, what);
                Assert.AreEqual(c.accepted ? c.point : new Vector3(9f, 9f, 9f), motor.movementSettings.groundContactPoint, what);
                Assert.AreEqual(c.accepted ? Vector3.zero : new Vector3(2f, 0f, 0f),
                                motor.movementSettings.carriedPlatformVelocity, what);
            }
        }

        // --- Platforms ---

        [TestCase(PlatformVelocityTransfer.NoTransfer)]
        [TestCase(PlatformVelocityTransfer.TransferOnLeave)]
        [TestCase(PlatformVelocityTransfer.TransferAndKeep)]
        [TestCase(PlatformVelocityTransfer.FollowInAir)]
        public void APlatformMovingAtTwoUnitsASecondIsFollowedAndCarriedByTheTransferMode(
            PlatformVelocityTransfer transfer)
        {
            Floor();
            GameObject platform = Box("Raft", new Vector3(0f, 0.25f, 0f), new Vector3(30f, 0.5f, 30f), Quaternion.identity);
            CharacterMotorScript motor = Character(new Vector3(0f, 0.5f, 0f));
            motor.platformSettings.transfer = transfer;
            Settle(motor);
            Assert.AreEqual(platform.transform, motor.platformSettings.ridingPlatform, "riding the raft");
            Vector3 raft = platform.transform.position;
            Action<int> moveRaft = step => {
                raft += new Vector3(2f * kStep, 0f, 0f);
                platform.transform.position = raft;
            };
            float startX = motor.transform.position.x;
            RunSteps(50, moveRaft);
            Assert.AreEqual(2f, motor.transform.position.x - startX, 0.1f, "rides along for a second");
            Assert.AreEqual(2f, motor.platformSettings.rideVelocity.x, 1e-3f, "the platform's velocity");

            motor.jumpInput = true;
            float airX = 0f;
            float carried = 0f;
            int inAir = 0;
            RunSteps(40, step => {
                moveRaft(step);
                motor.jumpInput = false;
                if (!motor.IsOnGround())
                {
                    if (inAir == 0)
                    {
                        airX = motor.transform.position.x;
                        carried = motor.movementSettings.velocity.x;
                    }
                    ++inAir;
                }
            });
            Assert.Greater(inAir, 10, "jumped");
            float expectedCarry = transfer == PlatformVelocityTransfer.TransferOnLeave ||
                                  transfer == PlatformVelocityTransfer.TransferAndKeep ? 2f : 0f;
            Assert.AreEqual(expectedCarry, carried, 1e-2f, "velocity carried into the air");
            Assert.AreEqual(expectedCarry, motor.movementSettings.carriedPlatformVelocity.x, 1e-2f, "remembered");
            if (transfer == PlatformVelocityTransfer.NoTransfer)
                Assert.AreEqual(airX, motor.transform.position.x, 0.05f, "left behind");
            else if (transfer != PlatformVelocityTransfer.TransferOnLeave)
                Assert.AreEqual(airX + 2f * (inAir - 1) * kStep, motor.transform.position.x, 0.1f, "kept up in the air");
            else
                Assert.Less(motor.transform.position.x, airX + 2f * (inAir - 1) * kStep - 0.1f, "air control slows it");
            RunSteps(10, moveRaft);
            Assert.IsTrue(motor.IsOnGround(), "landed on the raft");
            if (expectedCarry > 0f)
                Assert.AreEqual(0f, motor.movementSettings.velocity.x, 0.05f, "the carried velocity is taken off again");
        }

        [Test]
        public void ATurningPlatformTurnsTheCharacterAboutY()
        {
            Floor();
            GameObject platform = Box("Turntable", new Vector3(0f, 0.25f, 0f), new Vector3(30f, 0.5f, 30f),
                                      Quaternion.identity);
            CharacterMotorScript motor = Character(new Vector3(2f, 0.5f, 0f));
            Settle(motor);
            float yaw = 0f;
            RunSteps(45, step => {
                yaw += 1f;
                platform.transform.rotation = Quaternion.Euler(0f, yaw, 0f);
            });
            float turned = motor.transform.rotation.eulerAngles.y;
            Assert.AreEqual(44f, turned, 1.5f, "turned with the platform");
            Vector3 p = motor.transform.position;
            Assert.AreEqual(2f, new Vector2(p.x, p.z).magnitude, 0.05f, "stays on its circle");
        }

        // --- Messages, outside pushes and the paused clock ---

        [Test]
        public void AnOutsidePushWithoutAReceiverLogsNothingAndStillApplies()
        {
            Floor();
            GameObject bare = New("Barrel");
            Vector3 position = new Vector3(5f, 1.05f, 0f);
            Quaternion rotation = Quaternion.identity;
            Host.SetWorldPose(bare, ref position, ref rotation);
            bare.AddComponent(typeof(CharacterController));
            var motor = (CharacterMotorScript)Host.AddScript(bare, typeof(CharacterMotorScript));
            Host.RunFrames(10);
            Host.ClearLog();
            motor.ApplyExternalVelocity(new Vector3(1f, 6f, 0f));
            Assert.IsFalse(motor.IsOnGround());
            Assert.AreEqual(new Vector3(1f, 6f, 0f), motor.movementSettings.velocity);
            Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");
            Host.RunFrames(3);
            Assert.Greater(motor.transform.position.y, 1.1f, "pushed up");
        }

        [Test]
        public void APausedClockLeavesTheFrameStepAlone()
        {
            Floor();
            CharacterMotorScript motor = Character(Vector3.zero);
            Settle(motor);
            motor.useFixedStep = false;
            motor.moveInput = new Vector3(1f, 0f, 0f);
            Time.timeScale = 0f;
            Vector3 before = motor.transform.position;
            Host.RunFrames(5);
            Vector3 v = motor.movementSettings.velocity;
            Assert.IsFalse(float.IsNaN(v.x) || float.IsNaN(v.y) || float.IsNaN(v.z), "velocity " + v);
            Assert.AreEqual(before, motor.transform.position);
            Time.timeScale = 1f;
            Host.RunFrames(30);
            Assert.Greater(motor.transform.position.x, before.x + 1f, "walks again");
        }

        [Test]
        public void AMissingControllerIsTheRuntimesNullReferenceLoggedWithTheBehaviour()
        {
            GameObject bare = New("NoController");
            Host.AddScript(bare, typeof(CharacterMotorScript));
            Host.ClearLog();
            Host.RunFrames(3);
            Assert.Greater(Host.LogCount(), 0);
            StringAssert.Contains("NullReferenceException", Host.LogText(0));
        }
    }
}
