// The tween component's transform kinds over objects made here: the frame
// steps (ends, punches, shakes, the rigid-body hand-off, the saved rotation,
// the path's look-ahead, loop restarts), the path curve against GLM, path
// measuring against a numpy chord sum, the drawing modes, the entry points,
// the set-ups, the look helper against a numpy damped step, and the two
// sample tweens. Frames are 1/60 s of the host's virtual clock; fixed steps
// 0.02 s.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Diagnostics;
using NUnit.Framework;
using VornaEngine;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class TweenTransformTests
    {
        static string T(string name) { return GameConstants.Text("Assembly-Game", name); }

        static readonly string KeyTime = T("KeyDuration"), KeyEase = T("KeyEase"), KeyLoop = T("KeyLoop"),
                               KeySpeed = T("KeySpeed"), KeyAmount = T("KeyAmount"), KeyPosition = T("KeyPosition"),
                               KeyRotation = T("KeyRotation"), KeyScale = T("KeyScale"), KeyLookTarget = T("KeyLookTarget"),
                               KeyAxis = T("KeyAxis"), KeyY = T("KeyY"), KeyX = T("KeyX"), KeyPath = T("KeyPath"),
                               KeyFaceEnd = T("KeyFaceEnd"), KeyOrientToPath = T("KeyOrientToPath"),
                               KeyLookAhead = T("KeyLookAhead"), KeyLookTime = T("KeyLookTime"), KeySpace = T("KeySpace"),
                               KindMove = T("KindMove"), KindRotate = T("KindRotate"), MethodBy = T("MethodBy"),
                               MethodTo = T("MethodTo"), PolylineHandles = T("TweenPolylineHandlesError"),
                               SplineHandles = T("TweenSplineHandlesError"), LookMissing = T("TweenLookTargetMissingError"),
                               PathOnePoint = T("TweenPathOnePointError");

        const float kFrame = 1f / 60f;

        [SetUp]
        public void SetUp()
        {
            TweenComponent.activeTweens.Clear();
            Game.FrameProbe.Clear();
            Host.RunFrames(2);
            Host.ClearLog();
        }

        [TearDown]
        public void TearDown()
        {
            Game.FrameProbe.Clear();
            TweenComponent.StopAll();
            TweenComponent.activeTweens.Clear();
            Host.RunFrames(1);
        }

        static GameObject NewTarget(string name, Vector3 position)
        {
            GameObject target = Host.NewGameObject(name);
            target.transform.position = position;
            return target;
        }

        static TweenComponent Newest(GameObject target)
        {
            Component[] found = target.GetComponents(typeof(TweenComponent));
            return found.Length > 0 ? (TweenComponent)found[found.Length - 1] : null;
        }

        static List<string> Logged()
        {
            var lines = new List<string>();
            for (int i = 0; i < Host.LogCount(); ++i)
                lines.Add(Host.LogText(i));
            return lines;
        }

        static int CountLogged(string text)
        {
            int count = 0;
            foreach (string line in Logged())
                if (line.Contains(text))
                    ++count;
            return count;
        }

        static Hashtable Table(params object[] items) { return TweenComponent.BuildArgs(items); }

        static void Near(Vector3 expected, Vector3 actual, float tolerance, string what)
        {
            Assert.That(Vector3.Distance(expected, actual), Is.LessThanOrEqualTo(tolerance),
                        what + ": expected " + expected.ToString() + ", got " + actual.ToString());
        }

        static string Show(Vector3 v)
        {
            return "(" + v.x.ToString("R") + ", " + v.y.ToString("R") + ", " + v.z.ToString("R") + ")";
        }

        static void Exactly(Vector3 expected, Vector3 actual, string what)
        {
            Assert.IsTrue(expected.x == actual.x && expected.y == actual.y && expected.z == actual.z,
                          what + ": expected " + Show(expected) + ", got " + Show(actual));
        }

        // Through the native transform, a rotation comes back normalised.
        static void Near(Quaternion expected, Quaternion actual, string what)
        {
            Assert.Less(Math.Abs(Quaternion.Dot(expected, actual)) , 1.000001f, what);
            Assert.Greater(Math.Abs(Quaternion.Dot(expected, actual)), 0.9999999f,
                           what + ": expected " + expected + ", got " + actual);
        }

        static void Exactly(Quaternion expected, Quaternion actual, string what)
        {
            Assert.IsTrue(expected.x == actual.x && expected.y == actual.y && expected.z == actual.z &&
                          expected.w == actual.w, what + ": expected " + expected + ", got " + actual);
        }

        // Runs frames until the object has no tween left (at most limit).
        static void RunOut(GameObject target, int limit)
        {
            for (int i = 0; i < limit && TweenComponent.CountOn(target) > 0; ++i)
                Host.RunFrames(1);
            Assert.AreEqual(0, TweenComponent.CountOn(target), "the tween retires");
        }

        static string[] RunProgram(string variable, string programArguments, bool throughPython)
        {
            string program = Environment.GetEnvironmentVariable(variable);
            Assert.IsNotNull(program, variable);
            ProcessStartInfo start;
            if (throughPython)
            {
                string python = Environment.GetEnvironmentVariable("VORNA_GAME_MODEL_PYTHON");
                Assert.IsNotNull(python, "VORNA_GAME_MODEL_PYTHON");
                start = new ProcessStartInfo(python, "\"" + program + "\" " + programArguments);
            }
            else
                start = new ProcessStartInfo(program, programArguments);
            start.UseShellExecute = false;
            start.RedirectStandardOutput = true;
            start.RedirectStandardError = true;
            using (Process child = Process.Start(start))
            {
                string output = child.StandardOutput.ReadToEnd();
                string errors = child.StandardError.ReadToEnd();
                child.WaitForExit();
                Assert.AreEqual(0, child.ExitCode, errors);
                return output.Split(new[] { '\n' }, StringSplitOptions.RemoveEmptyEntries);
            }
        }

        static float FromBits(string hex)
        {
            return BitConverter.ToSingle(BitConverter.GetBytes(Convert.ToUInt32(hex, 16)), 0);
        }

        static string Bits(float value)
        {
            return BitConverter.ToUInt32(BitConverter.GetBytes(value), 0).ToString("x8");
        }

        // --- Frame steps ---

        [Test]
        public void AtCompletionTheSnappingKindsLandOnTheirEndAndTheOthersOnTheCurve()
        {
            var curves = new[] { TweenComponent.EaseKind.OutBack, TweenComponent.EaseKind.OutElastic,
                                 TweenComponent.EaseKind.OutExpo };
            Vector3 start = new Vector3(1f, 2f, 3f);
            foreach (TweenComponent.EaseKind curve in curves)
            {
                TweenComponent.EaseFunction ease = TweenComponent.EaseOutBack;
                if (curve == TweenComponent.EaseKind.OutElastic)
                    ease = TweenComponent.EaseOutElastic;
                else if (curve == TweenComponent.EaseKind.OutExpo)
                    ease = TweenComponent.EaseOutExpo;

                // Snapping: exactly on the end, whatever the curve gives at 1.
                GameObject mover = NewTarget("MoveTo", start);
                Vector3 end = new Vector3(-4.3f, 7.7f, 0.1f);
                TweenComponent.TweenPositionTo(mover, Table(KeyPosition, end, KeyTime, 0.3f, KeyEase, curve));
                GameObject scaler = NewTarget("ScaleTo", start);
                Vector3 scale = new Vector3(0.3f, 2.9f, 1.7f);
                TweenComponent.TweenScaleTo(scaler, Table(KeyScale, scale, KeyTime, 0.3f, KeyEase, curve));
                GameObject turner = NewTarget("RotateTo", start);
                Vector3 angles = new Vector3(10f, 73.3f, 20f);
                TweenComponent.TweenRotationTo(turner, Table(KeyRotation, angles, KeyTime, 0.3f, KeyEase, curve));

                // Not snapping: where the curve is at 1.
                GameObject byMover = NewTarget("MoveBy", start);
                Vector3 offset = new Vector3(10f, -20f, 5f);
                TweenComponent.TweenPositionBy(byMover, Table(KeyAmount, offset, KeyTime, 0.3f, KeyEase, curve,
                                                              KeySpace, Space.World));
                GameObject byTurner = NewTarget("RotateBy", start);
                TweenComponent.TweenRotationAdd(byTurner, Table(KeyAmount, new Vector3(0f, 100f, 0f), KeyTime, 0.3f,
                                                                KeyEase, curve, KeySpace, Space.World));
                GameObject pathMover = NewTarget("Path", start);
                Vector3[] path = { start, new Vector3(5f, 2f, 3f), new Vector3(5f, 9f, 3f) };
                TweenComponent.TweenPositionTo(pathMover, Table(KeyPath, path, KeyTime, 0.3f, KeyEase, curve));

                foreach (GameObject target in new[] { mover, scaler, turner, byMover, byTurner, pathMover })
                    RunOut(target, 60);

                string name = curve.ToString();
                Exactly(end, mover.transform.position, name + " move to");
                Exactly(scale, scaler.transform.localScale, name + " scale to");
                Near(Quaternion.Euler(angles), turner.transform.rotation, name + " rotate to");

                Vector3 byEnd = new Vector3(ease(start.x, start.x + offset.x, 1f), ease(start.y, start.y + offset.y, 1f),
                                            ease(start.z, start.z + offset.z, 1f));
                Near(byEnd, byMover.transform.position, 1e-3f, name + " move by");
                float turned = ease(0f, 100f, 1f);
                Near(Quaternion.Euler(0f, turned, 0f) * Vector3.forward, byTurner.transform.forward, 1e-4f,
                     name + " rotate by");
                float along = Mathf.Clamp(ease(0f, 1f, 1f), 0f, 1f);
                Vector3[] control = TweenComponent.BuildSplineControlPoints(path);
                Near(TweenComponent.CatmullRomPoint(control, along), pathMover.transform.position, 1e-5f, name + " path");
                if (curve == TweenComponent.EaseKind.OutExpo)
                {
                    // The fixture tells the two behaviours apart.
                    Assert.Greater(Vector3.Distance(byEnd, start + offset), 0.01f);
                    Assert.Greater(Mathf.Abs(turned - 100f), 0.05f);
                }
                foreach (GameObject target in new[] { mover, scaler, turner, byMover, byTurner, pathMover })
                    UnityObjectDestroy(target);
            }
        }

        static void UnityObjectDestroy(GameObject target) { VornaEngine.Object.DestroyImmediate(target); }

        [Test]
        public void ALookTurnsToTheCurveAtOne()
        {
            GameObject looker = NewTarget("Look", Vector3.zero);
            TweenComponent.TweenLookTo(looker, Table(KeyLookTarget, new Vector3(10f, 0f, 10f), KeyTime, 0.3f, KeyEase,
                                                     TweenComponent.EaseKind.OutExpo));
            Host.RunFrames(1);
            TweenComponent tween = Newest(looker);
            Vector3 start = tween.vec3Values[0], end = tween.vec3Values[1];
            Assert.AreEqual(45f, end.y, 1e-3f);
            RunOut(looker, 60);
            float y = TweenComponent.EaseOutExpo(start.y, end.y, 1f);
            Assert.AreEqual(Mathf.DeltaAngle(0f, y), Mathf.DeltaAngle(0f, looker.transform.eulerAngles.y), 1e-3f);
            Assert.AreNotEqual(45f, Mathf.DeltaAngle(0f, looker.transform.eulerAngles.y), "the curve's value, not the end");
        }

        [Test]
        public void APunchKeepsTheSlotOfAnAxisWithoutAmountAndAShakeEndsAtRest()
        {
            GameObject puncher = NewTarget("Punch", Vector3.zero);
            TweenComponent.TweenPunchScale(puncher, new Vector3(2f, 0f, -1f), 0.5f);
            Host.RunFrames(1);
            TweenComponent punch = Newest(puncher);
            // What the set-up gave the y slot stays for the whole tween.
            punch.vec3Values[2].y = 7f;
            var ys = new List<float>();
            var xs = new List<float>();
            var zs = new List<float>();
            for (int i = 0; i < 25; ++i)
            {
                Host.RunFrames(1);
                ys.Add(punch.vec3Values[2].y);
                xs.Add(punch.vec3Values[2].x);
                zs.Add(punch.vec3Values[2].z);
            }
            foreach (float y in ys)
                Assert.AreEqual(7f, y);
            Assert.IsTrue(xs.Exists(x => x > 0.1f), "x punches");
            Assert.IsTrue(zs.Exists(z => z < -0.05f), "z punches the other way first");
            RunOut(puncher, 60);
            // The punch curve is 0 at 1: back at rest, but for y, which
            // carries the kept slot.
            Exactly(new Vector3(1f, 8f, 1f), puncher.transform.localScale, "punch end");

            var shakes = new[] {
                new { method = "position", rest = new Vector3(3f, 4f, 5f) },
                new { method = "scale", rest = new Vector3(1f, 2f, 3f) },
                new { method = "rotation", rest = new Vector3(10f, 20f, 30f) },
            };
            foreach (var shake in shakes)
            {
                GameObject shaker = NewTarget("Shake", Vector3.zero);
                Vector3 amount = new Vector3(1f, 2f, 3f);
                if (shake.method == "position")
                {
                    shaker.transform.position = shake.rest;
                    TweenComponent.TweenShakePosition(shaker, amount, 0.4f);
                }
                else if (shake.method == "scale")
                {
                    shaker.transform.localScale = shake.rest;
                    TweenComponent.TweenShakeScale(shaker, amount, 0.4f);
                }
                else
                {
                    shaker.transform.eulerAngles = shake.rest;
                    TweenComponent.TweenShakeRotation(shaker, amount, 0.4f);
                }
                Host.RunFrames(5);
                Vector3 during = shake.method == "position" ? shaker.transform.position
                                 : shake.method == "scale"  ? shaker.transform.localScale
                                                            : shaker.transform.eulerAngles;
                Assert.Greater(Vector3.Distance(during, shake.rest), 1e-3f, shake.method + " shakes");
                RunOut(shaker, 60);
                Vector3 end = shake.method == "position" ? shaker.transform.position
                              : shake.method == "scale"  ? shaker.transform.localScale
                                                         : shaker.transform.eulerAngles;
                Near(shake.rest, end, shake.method == "rotation" ? 1e-3f : 0f, shake.method + " shake at rest");
                UnityObjectDestroy(shaker);
            }
        }

        [Test]
        public void ARigidBodyIsMovedByThePhysicsStepAndTheTransformKeepsItsPose()
        {
            foreach (string kind in new[] { "move", "rotate" })
            {
                GameObject target = NewTarget("Body", Vector3.zero);
                target.AddComponent(typeof(BoxCollider));
                var body = (Rigidbody)target.AddComponent(typeof(Rigidbody));
                body.isKinematic = true;
                Host.RunFrames(2);
                if (kind == "move")
                    TweenComponent.TweenPositionTo(target, Table(KeyPosition, new Vector3(0f, 0f, 10f), KeyTime, 0.5f,
                                                                 KeyEase, TweenComponent.EaseKind.Linear));
                else
                    TweenComponent.TweenRotationTo(target, Table(KeyRotation, new Vector3(0f, 80f, 0f), KeyTime, 0.5f,
                                                                 KeyEase, TweenComponent.EaseKind.Linear));
                TweenComponent tween = Newest(target);
                Host.AddScript(target, typeof(Game.FrameProbe));
                int steps = 0, reached = 0;
                bool haveRequest = false;
                Vector3 requested = Vector3.zero;
                var failures = new List<string>();
                Game.FrameProbe.onFixedUpdate = () => {
                    if (!tween || !tween.isRunning)
                        return;
                    Vector3 now = kind == "move" ? target.transform.position : target.transform.eulerAngles;
                    // The step read the pose the body reached: last step's request.
                    if (haveRequest)
                    {
                        if (Vector3.Distance(requested, tween.preUpdatePosition) > 1e-3f)
                            failures.Add("step " + steps + ": the body is at " + tween.preUpdatePosition.ToString() +
                                         ", asked for " + requested.ToString());
                        else
                            ++reached;
                    }
                    if (Vector3.Distance(now, tween.preUpdatePosition) > 1e-3f)
                        failures.Add("step " + steps + ": the transform moved to " + now.ToString());
                    requested = tween.postUpdatePosition;
                    haveRequest = true;
                    ++steps;
                };
                for (int i = 0; i < 20; ++i)
                    Host.RunFrames(1);
                Assert.IsTrue(tween.usePhysics);
                Assert.IsEmpty(failures, kind + ": " + string.Join("\n", failures.ToArray()));
                Assert.Greater(reached, 10, kind);
                if (kind == "move")
                    Assert.Greater(target.transform.position.z, 3f, "the body moved");
                else
                    Assert.Greater(target.transform.eulerAngles.y, 20f, "the body turned");
                Game.FrameProbe.Clear();
                UnityObjectDestroy(target);
            }
        }

        [Test]
        public void ARelativeMoveInSelfSpaceFollowsTheOrientationOfItsSetUp()
        {
            foreach (bool withLook in new[] { true, false })
            {
                GameObject mover = NewTarget("SelfMove", Vector3.zero);
                mover.transform.eulerAngles = new Vector3(0f, 90f, 0f);
                Hashtable table = Table(KeyAmount, new Vector3(0f, 0f, 4f), KeyTime, 0.5f, KeyEase,
                                        TweenComponent.EaseKind.Linear);
                if (withLook)
                    table[KeyLookTarget] = new Vector3(0f, 0f, -50f);
                TweenComponent.TweenPositionBy(mover, table);
                RunOut(mover, 60);
                // Forward at set-up was +x; the look turned the object towards -z.
                Near(new Vector3(4f, 0f, 0f), mover.transform.position, 1e-3f, "moved along the saved forward");
                if (withLook)
                    Assert.Less(Vector3.Angle(mover.transform.forward, new Vector3(0f, 0f, -1f)), 45f, "the look turned it");
                UnityObjectDestroy(mover);
            }
        }

        [Test]
        public void OrientToPathLooksAheadAndNeverPastTheEnd()
        {
            GameObject mover = NewTarget("Oriented", Vector3.zero);
            Vector3[] path = { Vector3.zero, new Vector3(0f, 0f, 5f), new Vector3(5f, 0f, 5f), new Vector3(5f, 0f, 10f) };
            TweenComponent.TweenPositionTo(mover, Table(KeyPath, path, KeyTime, 2f, KeyOrientToPath, true, KeyEase,
                                                        TweenComponent.EaseKind.Linear));
            Host.RunFrames(1);
            TweenComponent tween = Newest(mover);
            Assert.IsTrue(tween.isRunning);
            var cases = new[] {
                new { progress = 0.5f, lookAhead = float.NaN, ahead = 0.55f },
                new { progress = 0.2f, lookAhead = 0.3f, ahead = 0.5f },
                new { progress = 0.98f, lookAhead = float.NaN, ahead = 1f },
                new { progress = 1f, lookAhead = float.NaN, ahead = 1f },
            };
            foreach (var c in cases)
            {
                if (float.IsNaN(c.lookAhead))
                    tween.args.Remove(KeyLookAhead);
                else
                    tween.args[KeyLookAhead] = c.lookAhead;
                tween.progress = c.progress;
                tween.apply();
                Near(tween.spline.PointAt(c.progress), mover.transform.position, 0f, "on the path at " + c.progress);
                Assert.IsInstanceOf<Vector3>(tween.args[KeyLookTarget]);
                Near(tween.spline.PointAt(c.ahead), (Vector3)tween.args[KeyLookTarget], 1e-6f, "ahead of " + c.progress);
            }
            Near(path[path.Length - 1], tween.spline.PointAt(1f), 1e-5f, "the end");
            // The late update turns the object towards the point ahead.
            tween.progress = 0.1f;
            mover.transform.rotation = Quaternion.Euler(0f, 180f, 0f);
            Host.RunFrames(3);
            Assert.Less(Vector3.Angle(mover.transform.forward, Vector3.forward), 175f, "turned towards the path");
        }

        [Test]
        public void ALoopRestartOfAMoveByGoesBackByTheWholeOffset()
        {
            GameObject mover = NewTarget("Looping", new Vector3(1f, 0f, 0f));
            TweenComponent.TweenPositionBy(mover, Table(KeyAmount, new Vector3(3f, 0f, 0f), KeyTime, 0.25f, KeyLoop,
                                                        TweenComponent.LoopKind.Loop, KeyEase,
                                                        TweenComponent.EaseKind.Linear, KeySpace, Space.World));
            Host.RunFrames(1);
            TweenComponent tween = Newest(mover);
            Host.AddScript(mover, typeof(Game.FrameProbe));
            var restarts = new List<float>();
            float furthest = 0f;
            Game.FrameProbe.onUpdate = () => {
                furthest = Math.Max(furthest, mover.transform.position.x);
                if (tween.isLooping && tween.elapsed == 0f)
                    restarts.Add(mover.transform.position.x);
            };
            Host.RunFrames(40);
            Assert.Greater(furthest, 3.9f, "the first pass goes the whole way");
            Assert.IsNotEmpty(restarts, "restarted");
            foreach (float x in restarts)
                Assert.AreEqual(1f, x, 1e-4f, "back at the start");
            Assert.Less(furthest, 4.0001f);
        }

        // --- Path curve ---

        [Test]
        public void ControlPointsMirrorTheEndsOrWrapAClosedPath()
        {
            var cases = new[] {
                new { path = new[] { new Vector3(0f, 0f, 0f), new Vector3(1f, 0f, 0f), new Vector3(2f, 0f, 0f) },
                      control = new[] { new Vector3(-1f, 0f, 0f), new Vector3(0f, 0f, 0f), new Vector3(1f, 0f, 0f),
                                        new Vector3(2f, 0f, 0f), new Vector3(3f, 0f, 0f) } },
                new { path = new[] { new Vector3(0f, 0f, 0f), new Vector3(1f, 0f, 0f), new Vector3(1f, 1f, 0f),
                                     new Vector3(0f, 0f, 0f) },
                      control = new[] { new Vector3(1f, 1f, 0f), new Vector3(0f, 0f, 0f), new Vector3(1f, 0f, 0f),
                                        new Vector3(1f, 1f, 0f), new Vector3(0f, 0f, 0f), new Vector3(1f, 0f, 0f) } },
                new { path = new[] { new Vector3(2f, 3f, 4f) },
                      control = new[] { new Vector3(4f, 6f, 8f), new Vector3(2f, 3f, 4f), Vector3.zero } },
            };
            foreach (var c in cases)
            {
                Vector3[] copy = (Vector3[])c.path.Clone();
                Vector3[] control = TweenComponent.BuildSplineControlPoints(c.path);
                Assert.AreEqual(c.control.Length, control.Length);
                for (int i = 0; i < control.Length; ++i)
                    Exactly(c.control[i], control[i], "control point " + i);
                Assert.AreEqual(copy, c.path, "the path is left as it was");
            }
            Assert.Throws<IndexOutOfRangeException>(() => TweenComponent.BuildSplineControlPoints(new Vector3[0]));
        }

        [Test]
        public void ThePointOnTheCurveEqualsGlmsCatmullRom()
        {
            string[] rows = RunProgram("VORNA_GAME_SPLINE_ORACLE", "152 400", false);
            Assert.AreEqual(400, rows.Length);
            var failures = new List<string>();
            foreach (string row in rows)
            {
                string[] words = row.Split(' ');
                int k = int.Parse(words[0]);
                var control = new Vector3[k];
                for (int i = 0; i < k; ++i)
                    control[i] = new Vector3(FromBits(words[1 + 3 * i]), FromBits(words[2 + 3 * i]), FromBits(words[3 + 3 * i]));
                float t = FromBits(words[1 + 3 * k]);
                var expected = new Vector3(FromBits(words[2 + 3 * k]), FromBits(words[3 + 3 * k]), FromBits(words[4 + 3 * k]));
                Vector3 actual = TweenComponent.CatmullRomPoint(control, t);
                if (Vector3.Distance(expected, actual) > 1e-5f * Math.Max(1f, expected.magnitude) && failures.Count < 10)
                    failures.Add("k " + k + " t " + t.ToString("R") + ": " + Show(actual) + ", GLM " + Show(expected));
                var spline = new TweenComponent.PathSpline(control);
                Exactly(actual, spline.PointAt(t), "the spline's point");
            }
            Assert.IsEmpty(failures, string.Join("\n", failures.ToArray()));

            Vector3 a = new Vector3(1f, 2f, 3f), b = new Vector3(5f, -2f, 7f);
            Vector3[] two = TweenComponent.BuildSplineControlPoints(new[] { a, b });
            Near((a + b) * 0.5f, TweenComponent.CatmullRomPoint(two, 0.5f), 1e-6f, "midpoint");
            Exactly(a, TweenComponent.CatmullRomPoint(two, 0f), "first");
            Near(b, TweenComponent.CatmullRomPoint(two, 1f), 1e-6f, "last");
            // Beyond the ends: below 0 the section index is negative, above 1
            // the last section extrapolates.
            Assert.Throws<IndexOutOfRangeException>(() => TweenComponent.CatmullRomPoint(two, -0.1f));
            Near(b + (b - a) * 0.5f, TweenComponent.CatmullRomPoint(two, 1.5f), 1e-5f, "extrapolated");
            Vector3[] one = TweenComponent.BuildSplineControlPoints(new[] { a });
            Assert.Throws<IndexOutOfRangeException>(() => TweenComponent.CatmullRomPoint(one, 0.5f));
        }

        [Test]
        public void TheSplineKeepsItsOwnCopy()
        {
            Vector3[] control = { Vector3.zero, Vector3.one, new Vector3(2f, 2f, 2f), new Vector3(3f, 3f, 3f) };
            var spline = new TweenComponent.PathSpline(control);
            Vector3 before = spline.PointAt(0.5f);
            control[1] = new Vector3(100f, 0f, 0f);
            Exactly(before, spline.PointAt(0.5f), "after the source changed");
            Assert.AreNotSame(control, spline.points);
        }

        [Test]
        public void HandleModeLogsASegmentAndGizmoModeDrawsQuietly()
        {
            Vector3[] three = { Vector3.zero, new Vector3(1f, 0f, 0f), new Vector3(1f, 1f, 0f) };
            Transform[] threeTransforms = new Transform[3];
            for (int i = 0; i < 3; ++i)
                threeTransforms[i] = NewTarget("Point" + i, three[i]).transform;
            var cases = new[] {
                new { name = "polyline handles", draw = (Action)(() => TweenComponent.DrawPolylineHandles(three)),
                      polyline = 2, spline = 0 },
                new { name = "polyline handles, colour",
                      draw = (Action)(() => TweenComponent.DrawPolylineHandles(three, Color.red)), polyline = 2, spline = 0 },
                new { name = "polyline handles, transforms",
                      draw = (Action)(() => TweenComponent.DrawPolylineHandles(threeTransforms)), polyline = 2, spline = 0 },
                new { name = "spline handles", draw = (Action)(() => TweenComponent.DrawSplineHandles(three)),
                      polyline = 0, spline = 60 },
                new { name = "spline handles, transforms, colour",
                      draw = (Action)(() => TweenComponent.DrawSplineHandles(threeTransforms, Color.green)),
                      polyline = 0, spline = 60 },
                new { name = "polyline", draw = (Action)(() => TweenComponent.DrawPolyline(three)), polyline = 0, spline = 0 },
                new { name = "polyline gizmos", draw = (Action)(() => TweenComponent.DrawPolylineGizmos(threeTransforms)),
                      polyline = 0, spline = 0 },
                new { name = "spline", draw = (Action)(() => TweenComponent.DrawSpline(three, Color.black)), polyline = 0,
                      spline = 0 },
                new { name = "spline gizmos", draw = (Action)(() => TweenComponent.DrawSplineGizmos(three)), polyline = 0,
                      spline = 0 },
                new { name = "another mode",
                      draw = (Action)(() => TweenComponent.DrawSplineWithMode(three, Color.white, "Handles")), polyline = 0,
                      spline = 0 },
                new { name = "empty polyline handles",
                      draw = (Action)(() => TweenComponent.DrawPolylineHandles(new Vector3[0])), polyline = 0, spline = 0 },
                new { name = "empty spline handles",
                      draw = (Action)(() => TweenComponent.DrawSplineHandles(new Transform[0])), polyline = 0, spline = 0 },
                new { name = "one-point polyline handles",
                      draw = (Action)(() => TweenComponent.DrawPolylineHandles(new[] { Vector3.one })), polyline = 0,
                      spline = 0 },
            };
            Assert.AreNotEqual(PolylineHandles, SplineHandles);
            foreach (var c in cases)
            {
                Host.ClearLog();
                c.draw();
                Assert.AreEqual(c.polyline, CountLogged(PolylineHandles), c.name);
                Assert.AreEqual(c.spline, CountLogged(SplineHandles), c.name);
                Assert.AreEqual(c.polyline + c.spline, Host.LogCount(), c.name + ": nothing else");
            }
            Assert.Throws<IndexOutOfRangeException>(() => TweenComponent.DrawSpline(new[] { Vector3.one }));
            Assert.Throws<IndexOutOfRangeException>(() => TweenComponent.DrawSplineHandles(new[] { Vector3.one }));
        }

        // --- Path utilities ---

        [Test]
        public void MeasuringAPathSumsTheChordsOfTwentySamplesAPoint()
        {
            string[] rows = RunProgram("VORNA_GAME_TWEEN_MODEL", "chords 152 40", true);
            Assert.AreEqual(40, rows.Length);
            int straight = 0;
            var failures = new List<string>();
            foreach (string row in rows)
            {
                string[] words = row.Split(' ');
                int n = int.Parse(words[0]);
                var path = new Vector3[n];
                for (int i = 0; i < n; ++i)
                    path[i] = new Vector3(FromBits(words[1 + 3 * i]), FromBits(words[2 + 3 * i]), FromBits(words[3 + 3 * i]));
                float expected = FromBits(words[1 + 3 * n]), otherCount = FromBits(words[2 + 3 * n]);
                float tolerance = 1e-5f * expected;
                // The fixture tells the sample counts apart, but on two points,
                // whose curve is straight.
                if (n > 2)
                    Assert.Greater(Math.Abs(otherCount - expected), 2f * tolerance, row);
                else
                    ++straight;
                float measured = TweenComponent.MeasurePath(path);
                if (Math.Abs(measured - expected) > tolerance && failures.Count < 10)
                    failures.Add(n + " points: " + measured.ToString("R") + ", numpy " + expected.ToString("R"));
            }
            Assert.IsEmpty(failures, string.Join("\n", failures.ToArray()));
            Assert.Less(straight, 20);
        }

        [Test]
        public void TransformPathsAreReadAtEveryCall()
        {
            var points = new[] { Vector3.zero, new Vector3(4f, 0f, 0f), new Vector3(4f, 3f, 0f) };
            var path = new Transform[3];
            for (int i = 0; i < 3; ++i)
                path[i] = NewTarget("Stop" + i, points[i]).transform;
            Assert.AreEqual(TweenComponent.MeasurePath(points), TweenComponent.MeasurePath(path));
            Exactly(TweenComponent.PathPointAt(points, 0.3f), TweenComponent.PathPointAt(path, 0.3f), "point");
            float before = TweenComponent.MeasurePath(path);
            Assert.AreEqual(7f, before, 0.5f);
            path[2].position = new Vector3(4f, 10f, 0f);
            float after = TweenComponent.MeasurePath(path);
            Assert.Greater(after, before + 5f);
            Near(new Vector3(4f, 10f, 0f), TweenComponent.PathPointAt(path, 1f), 1e-5f, "the moved end");

            GameObject placed = NewTarget("Placed", Vector3.zero);
            TweenComponent.PlaceOnPath(placed, points, 0.5f);
            Exactly(TweenComponent.PathPointAt(points, 0.5f), placed.transform.position, "placed on points");
            TweenComponent.PlaceOnPath(placed.transform, path, 0.25f);
            Exactly(TweenComponent.PathPointAt(path, 0.25f), placed.transform.position, "placed on transforms");
            TweenComponent.PlaceOnPath(placed, path, 1f);
            Near(path[2].position, placed.transform.position, 1e-5f, "placed at the end");
            TweenComponent.PlaceOnPath(placed.transform, points, 0f);
            Exactly(points[0], placed.transform.position, "placed at the start");
        }

        // --- Entry points ---

        [Test]
        public void InitTargetStartsAMoveByNothingForNoTime()
        {
            GameObject target = NewTarget("Init", new Vector3(1f, 2f, 3f));
            TweenComponent.InitTarget(target);
            TweenComponent tween = Newest(target);
            Assert.IsNotNull(tween);
            Assert.AreEqual(KindMove, tween.kind);
            Assert.AreEqual(MethodBy, tween.method);
            Assert.AreEqual(0f, tween.duration);
            Assert.AreEqual(Vector3.zero, (Vector3)tween.args[KeyAmount]);
            RunOut(target, 5);
            Exactly(new Vector3(1f, 2f, 3f), target.transform.position, "not moved");
            Assert.IsEmpty(Logged());
        }

        [Test]
        public void PositionFromWithAPathStartsAtItsFirstPointAndEndsWhereTheObjectIs()
        {
            Vector3 here = new Vector3(9f, 0f, 0f);
            var cases = new[] {
                new { path = new[] { Vector3.zero, new Vector3(3f, 0f, 3f), here }, grows = false },
                new { path = new[] { Vector3.zero, new Vector3(3f, 0f, 3f), new Vector3(6f, 0f, 0f) }, grows = true },
            };
            foreach (var c in cases)
            {
                GameObject target = NewTarget("From", here);
                TweenComponent.TweenPositionFrom(target, Table(KeyPath, c.path, KeyTime, 0.3f));
                Exactly(c.path[0], target.transform.position, "placed at the first point");
                TweenComponent tween = Newest(target);
                var kept = (Vector3[])tween.args[KeyPath];
                Assert.AreEqual(c.path.Length + (c.grows ? 1 : 0), kept.Length);
                for (int i = 0; i < c.path.Length; ++i)
                    Exactly(c.path[i], kept[i], "point " + i);
                Exactly(here, kept[kept.Length - 1], "ends at the object");
                RunOut(target, 60);
                Near(here, target.transform.position, 0.05f, "back where it was");
                UnityObjectDestroy(target);
            }
            // Without a path: from the given position back to the present one.
            GameObject plain = NewTarget("PlainFrom", here);
            TweenComponent.TweenPositionFrom(plain, new Vector3(0f, 5f, 0f), 0.3f);
            Exactly(new Vector3(0f, 5f, 0f), plain.transform.position, "at the start");
            Exactly(here, (Vector3)Newest(plain).args[KeyPosition], "the end is the present position");
        }

        [Test]
        public void PunchesRunTheirOwnSpringWhateverCurveIsNamed()
        {
            GameObject target = NewTarget("Punched", Vector3.zero);
            TweenComponent.TweenPunchPosition(target, Table(KeyAmount, Vector3.one, KeyEase, TweenComponent.EaseKind.Linear));
            TweenComponent.TweenPunchRotation(target, Table(KeyAmount, Vector3.one, KeyEase, "inQuad"));
            TweenComponent.TweenPunchScale(target, Vector3.one, 1f);
            Component[] tweens = target.GetComponents(typeof(TweenComponent));
            Assert.AreEqual(3, tweens.Length);
            foreach (TweenComponent tween in tweens)
            {
                Assert.AreEqual(TweenComponent.EaseKind.Punch, tween.easeKind, tween.method);
                Assert.AreEqual(32, (int)tween.easeKind);
            }
        }

        [Test]
        public void ATransformGivenAsTheEndIsCopiedAtTheCall()
        {
            GameObject goal = NewTarget("Goal", new Vector3(5f, 0f, 0f));
            goal.transform.eulerAngles = new Vector3(0f, 60f, 0f);
            goal.transform.localScale = new Vector3(2f, 3f, 4f);
            GameObject mover = NewTarget("Mover", Vector3.zero), turner = NewTarget("Turner", Vector3.zero),
                       scaler = NewTarget("Scaler", Vector3.zero);
            TweenComponent.TweenPositionTo(mover, Table(KeyPosition, goal.transform, KeyTime, 0.3f));
            TweenComponent.TweenRotationTo(turner, Table(KeyRotation, goal.transform, KeyTime, 0.3f));
            TweenComponent.TweenScaleTo(scaler, Table(KeyScale, goal.transform, KeyTime, 0.3f));
            goal.transform.position = new Vector3(-5f, 8f, 0f);
            goal.transform.eulerAngles = new Vector3(0f, 0f, 0f);
            goal.transform.localScale = Vector3.one;
            foreach (GameObject target in new[] { mover, turner, scaler })
                RunOut(target, 60);
            Exactly(new Vector3(5f, 0f, 0f), mover.transform.position, "position");
            Assert.AreEqual(60f, turner.transform.eulerAngles.y, 1e-3f, "rotation");
            Exactly(new Vector3(2f, 3f, 4f), scaler.transform.localScale, "scale");
        }

        [Test]
        public void LookFromWithAnAxisTurnsOnlyAboutIt()
        {
            GameObject target = NewTarget("LookFrom", Vector3.zero);
            Vector3 kept = new Vector3(20f, 10f, 30f);
            target.transform.eulerAngles = kept;
            TweenComponent.TweenLookFrom(target, Table(KeyLookTarget, new Vector3(10f, 10f, 0f), KeyAxis, KeyY,
                                                       KeyTime, 0.3f));
            Vector3 now = target.transform.eulerAngles;
            Assert.AreEqual(kept.x, now.x, 1e-3f, "x restored");
            Assert.AreEqual(kept.z, now.z, 1e-3f, "z restored");
            Assert.AreEqual(90f, now.y, 1e-3f, "turned about y to face +x");
            TweenComponent tween = Newest(target);
            Assert.AreEqual(KindRotate, tween.kind);
            Assert.AreEqual(MethodTo, tween.method);
            Near(kept, (Vector3)tween.args[KeyRotation], 1e-3f, "the end is the kept rotation");
            RunOut(target, 60);
            Assert.AreEqual(10f, target.transform.eulerAngles.y, 1e-3f, "back at the start");
        }

        // --- Set-ups ---

        [Test]
        public void RotationsEndTheShorterWayOrByWholeTurns()
        {
            GameObject to = NewTarget("RotateTo", Vector3.zero);
            to.transform.eulerAngles = new Vector3(0f, 10f, 0f);
            TweenComponent.TweenRotationTo(to, new Vector3(0f, 350f, 0f), 1f);
            GameObject by = NewTarget("RotateBy", Vector3.zero);
            by.transform.eulerAngles = new Vector3(0f, 30f, 0f);
            TweenComponent.TweenRotationBy(by, new Vector3(0f, 0.5f, 0f), 1f);
            Host.RunFrames(1);
            Assert.AreEqual(-10f, Newest(to).vec3Values[1].y, 1e-4f);
            Assert.AreEqual(Newest(by).vec3Values[0].y + 180f, Newest(by).vec3Values[1].y, 1e-4f);
            Assert.AreEqual(4, Newest(by).vec3Values.Length);
        }

        [Test]
        public void TheSetUpsReadTheAmountOrTheComponentKeys()
        {
            Vector3 position = new Vector3(1f, 2f, 3f), scale = new Vector3(2f, 3f, 4f), angles = new Vector3(0f, 30f, 0f);
            Vector3 amount = new Vector3(0.5f, 2f, -1f);
            var cases = new[] {
                new { name = "move by amount", start = (Action<GameObject, Hashtable>)TweenComponent.TweenPositionBy,
                      table = Table(KeyAmount, amount), end = position + amount },
                new { name = "move add keys", start = (Action<GameObject, Hashtable>)TweenComponent.TweenPositionAdd,
                      table = Table(KeyX, 0.5f, T("KeyZ"), -1f), end = new Vector3(1.5f, 2f, 2f) },
                new { name = "move to keys", start = (Action<GameObject, Hashtable>)TweenComponent.TweenPositionTo,
                      table = Table(KeyY, 7f), end = new Vector3(1f, 7f, 3f) },
                new { name = "scale by amount", start = (Action<GameObject, Hashtable>)TweenComponent.TweenScaleBy,
                      table = Table(KeyAmount, amount), end = new Vector3(1f, 6f, -4f) },
                new { name = "scale by keys", start = (Action<GameObject, Hashtable>)TweenComponent.TweenScaleBy,
                      table = Table(KeyY, 2f), end = new Vector3(2f, 6f, 4f) },
                new { name = "scale add amount", start = (Action<GameObject, Hashtable>)TweenComponent.TweenScaleAdd,
                      table = Table(KeyAmount, amount), end = new Vector3(2.5f, 5f, 3f) },
                new { name = "scale add keys", start = (Action<GameObject, Hashtable>)TweenComponent.TweenScaleAdd,
                      table = Table(KeyX, 1f), end = new Vector3(3f, 3f, 4f) },
                new { name = "scale to keys", start = (Action<GameObject, Hashtable>)TweenComponent.TweenScaleTo,
                      table = Table(T("KeyZ"), 9f), end = new Vector3(2f, 3f, 9f) },
                new { name = "rotate add keys", start = (Action<GameObject, Hashtable>)TweenComponent.TweenRotationAdd,
                      table = Table(KeyY, 45f), end = new Vector3(0f, 75f, 0f) },
                new { name = "rotate by keys", start = (Action<GameObject, Hashtable>)TweenComponent.TweenRotationBy,
                      table = Table(KeyY, 2f), end = new Vector3(0f, 750f, 0f) },
                new { name = "shake keys", start = (Action<GameObject, Hashtable>)TweenComponent.TweenShakePosition,
                      table = Table(KeyY, 2f), end = new Vector3(0f, 2f, 0f) },
                new { name = "punch amount", start = (Action<GameObject, Hashtable>)TweenComponent.TweenPunchRotation,
                      table = Table(KeyAmount, amount), end = amount },
            };
            foreach (var c in cases)
            {
                GameObject target = NewTarget(c.name, position);
                target.transform.localScale = scale;
                target.transform.eulerAngles = angles;
                c.table[KeyTime] = 1f;
                c.start(target, c.table);
                Host.RunFrames(1);
                Near(c.end, Newest(target).vec3Values[1], 1e-4f, c.name);
                UnityObjectDestroy(target);
            }
        }

        [Test]
        public void APathBuildsItsControlPointsWithAStartLegAndClosesOnItsJoin()
        {
            Vector3 p = new Vector3(0f, 0f, -4f), a = new Vector3(1f, 0f, 0f), b = new Vector3(2f, 1f, 0f),
                    c = new Vector3(4f, 0f, 1f);
            var cases = new[] {
                new { name = "start leg", start = p, path = new[] { a, b, c }, extra = (object)null,
                      control = new[] { 2f * p - a, p, a, b, c, 2f * c - b } },
                new { name = "at the first point", start = a, path = new[] { a, b, c }, extra = (object)null,
                      control = new[] { 2f * a - b, a, b, c, 2f * c - b } },
                new { name = "no start leg asked", start = p, path = new[] { a, b, c }, extra = (object)false,
                      control = new[] { 2f * a - b, a, b, c, 2f * c - b } },
                new { name = "closed", start = a, path = new[] { a, b, c, a }, extra = (object)null,
                      control = new[] { c, a, b, c, a, b } },
                new { name = "closed by its start leg", start = p, path = new[] { a, b, p }, extra = (object)null,
                      control = new[] { b, p, a, b, p, a } },
            };
            foreach (var k in cases)
            {
                GameObject target = NewTarget("Path", k.start);
                Hashtable table = Table(KeyPath, k.path, KeyTime, 1f);
                if (k.extra != null)
                    table[T("KeyStartLeg")] = k.extra;
                TweenComponent.TweenPositionTo(target, table);
                Host.RunFrames(1);
                TweenComponent tween = Newest(target);
                Assert.AreEqual(k.control.Length, tween.vec3Values.Length, k.name);
                for (int i = 0; i < k.control.Length; ++i)
                    Near(k.control[i], tween.vec3Values[i], 1e-6f, k.name + ", slot " + i);
                Assert.AreEqual(tween.vec3Values, tween.spline.points, k.name);
                Assert.AreNotSame(tween.vec3Values, tween.spline.points, k.name);
                UnityObjectDestroy(target);
            }

            GameObject timed = NewTarget("Timed", p);
            Vector3[] path = { a, b, c };
            TweenComponent.TweenPositionTo(timed, Table(KeyPath, path, KeySpeed, 4f));
            Host.RunFrames(1);
            TweenComponent speedy = Newest(timed);
            Assert.AreEqual(TweenComponent.MeasurePath(speedy.vec3Values) / 4f, speedy.duration, 1e-6f);
            Assert.AreNotEqual(1f, speedy.duration);
        }

        [Test]
        public void APathWithoutTwoPointsIsReportedAndRetired()
        {
            foreach (int count in new[] { 0, 1 })
            {
                GameObject target = NewTarget("Short", new Vector3(0f, 0f, -1f));
                var path = new Vector3[count];
                for (int i = 0; i < count; ++i)
                    path[i] = new Vector3(1f, 0f, 0f);
                TweenComponent.TweenPositionTo(target, Table(KeyPath, path, KeyTime, 1f));
                Host.ClearLog();
                Host.RunFrames(3);
                Assert.AreEqual(1, CountLogged(PathOnePoint), count + " points");
                Assert.AreEqual(0, TweenComponent.CountOn(target), count + " points: retired");
                Assert.AreEqual(0, TweenComponent.CountAll());
                UnityObjectDestroy(target);
            }
        }

        [Test]
        public void TheSpeedRuleAndFaceEnd()
        {
            GameObject target = NewTarget("Speed", Vector3.zero);
            TweenComponent.TweenPositionTo(target, Table(KeyPosition, new Vector3(0f, 0f, 10f), KeySpeed, 5f, KeyFaceEnd, true));
            Host.RunFrames(1);
            TweenComponent tween = Newest(target);
            Assert.AreEqual(2f, tween.duration);
            Exactly(new Vector3(0f, 0f, 10f), (Vector3)tween.args[KeyLookTarget], "looks at the end");

            GameObject facing = NewTarget("Facing", Vector3.zero);
            TweenComponent.TweenPositionTo(facing, Table(KeyPosition, new Vector3(10f, 0f, 0f), KeyTime, 2f, KeyFaceEnd, true));
            Host.RunFrames(20);
            Assert.Greater(facing.transform.eulerAngles.y, 5f, "turned towards +x");
            GameObject plain = NewTarget("NotFacing", Vector3.zero);
            TweenComponent.TweenPositionTo(plain, Table(KeyPosition, new Vector3(10f, 0f, 0f), KeyTime, 2f));
            Host.RunFrames(20);
            Assert.AreEqual(0f, plain.transform.eulerAngles.y);
            Assert.IsFalse(Newest(plain).args.Contains(KeyLookTarget));
        }

        // --- The look helper ---

        [Test]
        public void TheLookHelperTakesOneDampedStepFromRest()
        {
            Vector3 point = new Vector3(10f, 0f, 0f);
            var cases = new[] {
                new { name = "look time", table = Table(KeyLookTarget, point, KeyLookTime, 2f, KeyTime, 4f), smooth = 0.1f },
                new { name = "time", table = Table(KeyLookTarget, point, KeyTime, 4), smooth = 4f * 0.15f * 0.05f },
                new { name = "neither", table = Table(KeyLookTarget, point), smooth = 0.05f },
            };
            var inputs = new List<string>();
            var results = new List<float>();
            foreach (var c in cases)
            {
                GameObject target = NewTarget("Looker", Vector3.zero);
                TweenComponent.UpdateLook(target, c.table);
                results.Add(target.transform.eulerAngles.y);
                inputs.Add(Bits(0f) + " " + Bits(90f) + " " + Bits(c.smooth) + " " + Bits(kFrame));
                Assert.AreEqual(0f, target.transform.eulerAngles.x, 1e-3f, c.name);
                UnityObjectDestroy(target);
            }
            string[] model = RunProgram("VORNA_GAME_TWEEN_MODEL", "dampangle " + string.Join(" ", inputs.ToArray()), true);
            for (int i = 0; i < cases.Length; ++i)
                Assert.AreEqual(FromBits(model[i]), results[i], 1e-3f, cases[i].name);
            Assert.Greater(Math.Abs(results[0] - results[1]), 1f, "the cases tell the times apart");
            Assert.Greater(Math.Abs(results[1] - results[2]), 1f);

            // The typed form packs a look target and a time.
            GameObject typed = NewTarget("Typed", Vector3.zero);
            TweenComponent.UpdateLook(typed, point, 4f);
            Assert.AreEqual(results[1], typed.transform.eulerAngles.y, 1e-4f);
        }

        [Test]
        public void TheLookHelperKeepsToItsAxisAndReportsAMissingTarget()
        {
            GameObject target = NewTarget("AxisLooker", Vector3.zero);
            Vector3 start = new Vector3(10f, 20f, 30f);
            target.transform.eulerAngles = start;
            for (int i = 0; i < 30; ++i)
                TweenComponent.UpdateLook(target, Table(KeyLookTarget, new Vector3(-10f, 10f, 0f), KeyAxis, KeyY));
            Vector3 now = target.transform.eulerAngles;
            Assert.AreEqual(start.x, now.x, 1e-3f);
            Assert.AreEqual(start.z, now.z, 1e-3f);
            Assert.Greater(Math.Abs(Mathf.DeltaAngle(now.y, start.y)), 50f, "turned about y");

            Host.ClearLog();
            target.transform.eulerAngles = start;
            Quaternion before = target.transform.rotation;
            TweenComponent.UpdateLook(target, Table(KeyTime, 1f));
            Assert.AreEqual(1, CountLogged(LookMissing));
            Exactly(before, target.transform.rotation, "unchanged");
        }

        // --- The sample tweens ---

        [Test]
        public void TheSampleTweensRunSideBySideUnderTheirNamedCurvesAndLoop()
        {
            GameObject target = NewTarget("Samples", new Vector3(0f, 1f, 0f));
            Host.AddScript(target, typeof(ComponentArrayA));
            Host.AddScript(target, typeof(ComponentArrayB));
            Host.RunFrames(2);
            Component[] tweens = target.GetComponents(typeof(TweenComponent));
            Assert.AreEqual(2, tweens.Length);
            var byKind = new Dictionary<string, TweenComponent>();
            foreach (TweenComponent tween in tweens)
                byKind[tween.kind] = tween;
            Assert.IsTrue(byKind.ContainsKey(KindMove) && byKind.ContainsKey(KindRotate), "a move and a rotation");
            TweenComponent move = byKind[KindMove], turn = byKind[KindRotate];
            Assert.AreEqual(TweenComponent.EaseKind.InOutSine, move.easeKind);
            Assert.AreEqual(TweenComponent.EaseKind.Linear, turn.easeKind);
            Assert.AreEqual(TweenComponent.LoopKind.PingPong, move.loopKind);
            Assert.AreEqual(TweenComponent.LoopKind.PingPong, turn.loopKind);
            Assert.AreEqual(0.1f, move.delay);
            Assert.AreEqual(0.4f, turn.delay);
            Assert.AreEqual(2f, (float)move.args[KeyX]);
            Assert.AreEqual(0.25f, (float)turn.args[KeyX]);
            float furthest = 0f;
            for (int i = 0; i < 600; ++i)
            {
                Host.RunFrames(1);
                furthest = Math.Max(furthest, target.transform.position.x);
            }
            Assert.AreEqual(2f, furthest, 0.05f, "moved by 2 along x");
            Assert.IsTrue(move && turn, "both still run after 10 s");
            Assert.AreEqual(2, TweenComponent.CountOn(target));
            Assert.IsEmpty(Logged(), "no warning");
        }
    }
}
