// The round game's small behaviours over scenes built here: timed
// self-destruction, the oblique projection (against the
// numpy model of Tests/Game/Models/round_models.py), the rotation limit, the
// two transform followers, the texture scroller, the pager and the wobble.
// The aspect fitter, which needs screens of several sizes, is in
// RoundAspectGlTests.cs.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class RoundHelpersTests
    {
        readonly List<GameObject> made = new List<GameObject>();

        [SetUp]
        public void SetUp()
        {
            Game.FrameProbe.Clear();
            Host.ClearLog();
        }

        [TearDown]
        public void TearDown()
        {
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

        static T Add<T>(GameObject gameObject) where T : MonoBehaviour
        {
            return (T)Host.AddScript(gameObject, typeof(T));
        }

        static void AreNear(Vector3 expected, Vector3 actual, float tolerance, string what)
        {
            Assert.AreEqual(expected.x, actual.x, tolerance, what + " x");
            Assert.AreEqual(expected.y, actual.y, tolerance, what + " y");
            Assert.AreEqual(expected.z, actual.z, tolerance, what + " z");
        }

        // --- Timed self-destruction ---

        [Test]
        public void SelfDestructionComesAfterTheDelayWithOrWithoutTheChildren()
        {
            foreach (bool release in new[] { false, true })
            {
                GameObject root = New("Crate");
                GameObject child = New("Lid");
                Host.SetParent(child, root);
                var timer = Add<DelayedDetachDestroy>(root);
                timer.releaseChildren = release;
                Assert.AreEqual(1f, timer.delay);
                float started = -1f, destroyedAt = -1f;
                Add<Game.FrameProbe>(New("Probe"));
                Game.FrameProbe.onUpdate = () => {
                    if (started < 0f)
                        started = Time.time;
                    else if (destroyedAt < 0f && !root)
                        destroyedAt = Time.time;
                };
                Host.RunFrames(58);
                Assert.IsTrue(root, "alive before a second");
                Host.RunFrames(5);
                Assert.IsFalse(root, "gone after a second");
                Assert.AreEqual(1f, destroyedAt - started, 1.5f / 60f, "a second of game time");
                Assert.AreEqual(release, (bool)child, "the child " + (release ? "stays" : "goes with it"));
                if (release)
                    Assert.IsNull(child.transform.parent, "a root of its own");
                Game.FrameProbe.Clear();
            }
        }

        // --- The oblique projection ---

        static readonly float[][] kPlanes = {
            new[] { 0f, -1f, 0f, -2f }, new[] { 0.3f, -0.9f, 0.2f, -5f }, new[] { -0.6f, -0.7f, -0.3f, -1.5f },
            new[] { 0.1f, 0.2f, -0.97f, -0.5f },
        };

        // A GL perspective projection, the camera looking down -z.
        static Matrix4x4 Perspective(float fovDegrees, float aspect, float near, float far)
        {
            float f = 1f / (float)Math.Tan(fovDegrees * Math.PI / 360.0);
            Matrix4x4 m = Matrix4x4.zero;
            m[0, 0] = f / aspect;
            m[1, 1] = f;
            m[2, 2] = (far + near) / (near - far);
            m[2, 3] = 2f * far * near / (near - far);
            m[3, 2] = -1f;
            return m;
        }

        [Test]
        public void ObliqueProjectionAgreesWithTheModel()
        {
            var tweaker = Add<CameraProjectionTweaker>(New("Eye"));
            var projections = new[] {
                Perspective(60f, 1.5f, 0.3f, 1000f), Perspective(35f, 0.75f, 1f, 200f),
                Perspective(90f, 4f / 3f, 0.01f, 50f),
            };
            foreach (Matrix4x4 projection in projections)
                foreach (float[] c in kPlanes)
                {
                    var plane = new Vector4(c[0], c[1], c[2], c[3]);
                    Matrix4x4 ours = tweaker.ObliqueProjection(projection, plane);
                    var arguments = new List<float>(RoundModels.Elements(projection));
                    arguments.AddRange(c);
                    float[] model = RoundModels.Run("oblique", arguments.ToArray());
                    // The far corner's w is the difference of two near-equal
                    // elements of the inverse (their ratio is the far plane's
                    // over the near one's), so a float inverse carries some
                    // 1.5e-5 of the matrix's scale into the result.
                    float scale = 1f;
                    foreach (float value in model)
                        scale = Math.Max(scale, Math.Abs(value));
                    for (int i = 0; i < 16; ++i)
                        Assert.AreEqual(model[i], ours[i], 3e-5f * scale,
                                        "element " + i + " for plane " + string.Join(" ", Array.ConvertAll(c, v => v.ToString())));
                    // Only row 2 changes.
                    for (int column = 0; column < 4; ++column)
                        foreach (int row in new[] { 0, 1, 3 })
                            Assert.AreEqual(projection[row, column], ours[row, column]);
                }
        }

        // --- The rotation limit ---

        [Test]
        public void TheRotationLimitSnapsBackToTheNearerEnd()
        {
            // axis, angle set, angle after (degrees, modulo 360)
            var rows = new[] {
                new object[] { LimitAxis.Y, 40f, 30f }, new object[] { LimitAxis.Y, -40f, -30f },
                new object[] { LimitAxis.Y, 10f, 10f }, new object[] { LimitAxis.Y, -29f, -29f },
                new object[] { LimitAxis.Y, 100f, 30f }, new object[] { LimitAxis.Y, -100f, -30f },
                new object[] { LimitAxis.X, 40f, 30f }, new object[] { LimitAxis.X, -40f, -30f },
                new object[] { LimitAxis.Z, 45f, 30f }, new object[] { LimitAxis.Z, -5f, -5f },
            };
            foreach (object[] row in rows)
            {
                GameObject head = New("Head");
                var limit = Add<RotationLimit>(head);
                limit.axis = (LimitAxis)row[0];
                limit.minimum = -30f;
                limit.maximum = 30f;
                Host.RunFrames(1);
                Assert.AreEqual(60f, limit.range);
                Vector3 euler = Vector3.zero;
                int k = (int)limit.axis;
                euler[k] = (float)row[1];
                head.transform.localEulerAngles = euler;
                Host.RunFrames(1);
                string what = row[0] + " " + row[1];
                float angle = head.transform.localEulerAngles[k];
                Assert.AreEqual(0f, Mathf.DeltaAngle((float)row[2], angle), 1e-3f, what + " gave " + angle);
                for (int other = 0; other < 3; ++other)
                    if (other != k)
                        Assert.AreEqual(0f, Mathf.DeltaAngle(0f, head.transform.localEulerAngles[other]), 1e-3f, what);
                Object.DestroyImmediate(head);
            }
        }

        // --- The followers ---

        [Test]
        public void TheFollowerMovesXAndYTowardsItsTargetAndNeverZ()
        {
            GameObject target = New("Walker");
            target.transform.position = new Vector3(10f, 5f, 99f);
            GameObject follower = New("Marker");
            follower.transform.position = new Vector3(0f, 0f, 3f);
            var follow = Add<TransformFollowerScript>(follower);
            follow.target = target.transform;
            Vector3 last = follower.transform.position;
            for (int frame = 0; frame < 240; ++frame)
            {
                Host.RunFrames(1);
                Vector3 now = follower.transform.position;
                Assert.AreEqual(3f, now.z, "z stays, frame " + frame);
                Assert.GreaterOrEqual(now.x, last.x - 1e-5f);
                Assert.LessOrEqual(now.x, 10f + 1e-3f);
                Assert.GreaterOrEqual(now.y, last.y - 1e-5f);
                last = now;
            }
            AreNear(new Vector3(10f, 5f, 3f), last, 0.01f, "after four seconds");
            Assert.AreSame(follower.transform, follow.ownTransform);
            // Half way after roughly the smoothing time's worth.
            target.transform.position = new Vector3(-10f, 5f, 0f);
            Host.RunFrames(18);
            Assert.Less(follower.transform.position.x, 10f);
            Assert.Greater(follower.transform.position.x, -10f);
        }

        [Test]
        public void TheAttacherCopiesThePositionAndTheForwardOnlyWhenAsked()
        {
            GameObject target = New("Walker");
            Vector3 at = new Vector3(4f, 1f, -7f);
            Quaternion turned = Quaternion.Euler(0f, 70f, 0f);
            Host.SetWorldPose(target, ref at, ref turned);
            foreach (bool match in new[] { false, true })
            {
                GameObject marker = New("Marker");
                var attach = Add<TransformAttach>(marker);
                attach.target = target.transform;
                attach.matchForward = match;
                Host.RunFrames(1);
                AreNear(at, marker.transform.position, 1e-5f, "position");
                Vector3 forward = match ? target.transform.forward : Vector3.forward;
                AreNear(forward, marker.transform.forward, 1e-5f, "forward, match " + match);
            }
        }

        // --- The visual helpers ---

        [Test]
        public void TheScrollerPingPongsTheOffsetAndFixesTilingAndAlpha()
        {
            GameObject banner = New("Banner");
            var renderer = (Renderer)banner.AddComponent("MeshRenderer");
            var scroller = Add<TextureScroller>(banner);
            Material material = renderer.material;
            material.color = new Color(0.2f, 0.4f, 0.6f, 1f);
            var times = new List<float>();
            var offsets = new List<Vector2>();
            Add<Game.FrameProbe>(New("Probe"));
            Game.FrameProbe.onUpdate = () => {
                times.Add(Time.time);
                Vector2 offset;
                RenderHost.TextureOffset(material, "_MainTex", out offset);
                offsets.Add(offset);
            };
            // Fast enough to cross a turn of the ping-pong (at 100 / 0.7 s).
            Time.timeScale = 100f;
            try
            {
                Host.RunFrames(200);
            }
            finally
            {
                Time.timeScale = 1f;
            }
            Color colour = material.color;
            Assert.AreEqual(new Color(0.2f, 0.4f, 0.6f, 0.5f), colour);
            Assert.AreEqual(new Vector2(3f, 3f), material.GetTextureScale("_MainTex"));
            bool rose = false, fell = false;
            for (int i = 0; i < times.Count; ++i)
            {
                // A triangle wave of period 200 / 0.7 s between 0 and 15.
                double phase = (times[i] * 0.7) % 200.0;
                double expected = 0.15 * (phase < 100.0 ? phase : 200.0 - phase);
                Assert.AreEqual(expected, offsets[i].x, 2e-3, "x at " + times[i]);
                Assert.AreEqual(expected, offsets[i].y, 2e-3, "y at " + times[i]);
                if (i > 0)
                {
                    rose |= offsets[i].x > offsets[i - 1].x;
                    fell |= offsets[i].x < offsets[i - 1].x;
                }
            }
            Assert.IsTrue(rose && fell, "up and back down");
            Assert.IsNotNull(scroller);
        }

        [Test]
        public void ThePagerShowsOnePageAfterEachPress()
        {
            var pages = new GameObject[3];
            for (int i = 0; i < 3; ++i)
            {
                pages[i] = New("Page" + i);
                GameObject part = New("Part" + i);
                Host.SetParent(part, pages[i]);
            }
            var pager = Add<PressAnyKey>(New("Help"));
            pager.pages = pages;
            Host.RunFrames(2);
            for (int i = 0; i < 3; ++i)
                Assert.IsTrue(pages[i].activeSelf, "no press, no change");
            foreach (int expected in new[] { 1, 2, 0, 1 })
            {
                Host.SetKey(KeyCode.Space, true);
                Host.RunFrames(1);
                Host.SetKey(KeyCode.Space, false);
                Host.RunFrames(2);
                Assert.AreEqual(expected, pager.pageIndex);
                for (int i = 0; i < 3; ++i)
                {
                    Assert.AreEqual(i == expected, pages[i].activeSelf, "page " + i + " after showing " + expected);
                    Assert.AreEqual(i == expected, pages[i].transform.GetChild(0).gameObject.activeSelf, "its part");
                }
            }
        }

        [Test]
        public void TheWobbleAddsTheCosineOfTheTimeTimesTheAmplitudeEachFrame()
        {
            GameObject buoy = New("Buoy");
            buoy.transform.position = new Vector3(6f, 0.5f, 2f);
            var wobble = Add<RandomWobble>(buoy);
            // Before its start: nothing moves.
            GameConstants.Call(wobble, "Update");
            Assert.IsFalse(wobble.started);
            Assert.AreEqual(new Vector3(6f, 0.5f, 2f), buoy.transform.position);

            const int seed = 119;
            Host.SeedRandom(seed);
            float drawn = new ReferenceRandom(seed).Range(1f, 2.2f);
            var times = new List<float>();
            var heights = new List<float>();
            Add<Game.FrameProbe>(New("Probe"));
            Game.FrameProbe.onUpdate = () => {
                times.Add(Time.time);
                heights.Add(buoy.transform.position.y);
            };
            Host.RunFrames(30);
            Assert.IsTrue(wobble.started);
            Assert.AreEqual(drawn, wobble.randomAmplitude);
            float height = 0.5f;
            for (int i = 0; i < times.Count; ++i)
            {
                height += (float)Math.Cos(times[i]) * 2.2f;
                Assert.AreEqual(height, heights[i], 1e-3f, "frame " + i);
            }
            Assert.AreEqual(6f, buoy.transform.position.x);
            Assert.AreEqual(2f, buoy.transform.position.z);
        }
    }
}
