// What the round game's helpers do to a real frame: the aspect fitter on
// screens of several shapes (this run's 1024 x 768 frame, and child runs of
// the host on frames of other sizes, each of which prints what the fitter
// made of every case), and the oblique projection a rendered camera ends its
// frame with, against the numpy model of Tests/Game/Models/round_models.py.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class RoundAspectGlTests
    {
        // The cases each screen runs: design, axis, the board's scale before.
        internal static readonly object[][] kCases = {
            new object[] { DesignAspect.ThreeByTwo, FitAxis.Height, new Vector3(1f, 1f, 1f) },
            new object[] { DesignAspect.ThreeByTwo, FitAxis.Width, new Vector3(1f, 1f, 1f) },
            new object[] { DesignAspect.FourByThree, FitAxis.Height, new Vector3(1f, 1f, 1f) },
            new object[] { DesignAspect.FourByThree, FitAxis.Width, new Vector3(1f, 1f, 1f) },
            new object[] { DesignAspect.ThreeByTwo, FitAxis.None, new Vector3(1f, 1f, 1f) },
            new object[] { (DesignAspect)7, FitAxis.Height, new Vector3(1f, 1f, 1f) },
            new object[] { DesignAspect.ThreeByTwo, FitAxis.Height, new Vector3(8f, 3f, 1f) },
        };

        // One line per case: the scale after the fitter's start and the
        // aspect it detected, floats by their bits.
        internal static List<string> RunCases()
        {
            var lines = new List<string>();
            foreach (object[] c in kCases)
            {
                GameObject board = Host.NewGameObject("Board");
                board.transform.localScale = (Vector3)c[2];
                var fitter = (AspectScaleFitter)Host.AddScript(board, typeof(AspectScaleFitter));
                fitter.designAspect = (DesignAspect)c[0];
                fitter.fitAxis = (FitAxis)c[1];
                Host.RunFrames(1);
                Vector3 s = board.transform.localScale;
                lines.Add(FlightNumbers.Bits(s.x) + " " + FlightNumbers.Bits(s.y) + " " + FlightNumbers.Bits(s.z) + " "
                          + (int)fitter.detectedAspect);
                Object.DestroyImmediate(board);
            }
            return lines;
        }

        static GameObject NewObject(string name)
        {
            return Host.NewGameObject(name);
        }

        static string Line(float x, float y, float z, DesignAspect detected)
        {
            return FlightNumbers.Bits(x) + " " + FlightNumbers.Bits(y) + " " + FlightNumbers.Bits(z) + " " + (int)detected;
        }

        // What each case gives on a screen of that ratio: only a design wider
        // than the screen narrows, and only a screen of exactly 3:2 counts as
        // 3:2; any other counts as 4:3.
        static List<string> Expected(float width, float height)
        {
            float a = width * 1.0f / height;
            bool threeByTwo = a == 1.5f;
            DesignAspect detected = threeByTwo ? DesignAspect.ThreeByTwo : DesignAspect.FourByThree;
            bool narrows = !threeByTwo && a < 1.5f;
            return new List<string> {
                narrows ? Line(1f, a / 1.5f, 1f, detected) : Line(1f, 1f, 1f, detected),
                narrows ? Line(1.5f / a, 1f, 1f, detected) : Line(1f, 1f, 1f, detected),
                Line(1f, 1f, 1f, detected),
                Line(1f, 1f, 1f, detected),
                Line(1f, 1f, 1f, DesignAspect.None),
                // An unknown design has ratio -1: no screen is narrower.
                Line(1f, 1f, 1f, detected),
                narrows ? Line(8f, 8f * a / (1.5f * (8f / 3f)), 1f, detected) : Line(8f, 3f, 1f, detected),
            };
        }

        [Test]
        public void OnThisScreenOf1024By768()
        {
            Assert.AreEqual(1024, Screen.width);
            Assert.AreEqual(768, Screen.height);
            List<string> lines = RunCases();
            Assert.AreEqual(Expected(1024, 768), lines);
            // The hand values of the 4:3 screen.
            Assert.AreEqual(Line(1f, 0.8888889f, 1f, DesignAspect.FourByThree), lines[0]);
            Assert.AreEqual(Line(1.125f, 1f, 1f, DesignAspect.FourByThree), lines[1]);
        }

        [Test]
        public void OnScreensOfOtherShapes()
        {
            // 3:2, wider, just under 3:2 (1.4996), upright
            foreach (int[] size in new[] { new[] { 960, 640 }, new[] { 1136, 640 }, new[] { 2047, 1365 }, new[] { 640, 960 } })
                using (ChildRun run = new ChildRun())
                {
                    ChildRun.Result result = run.Run("AspectFitterOnThisScreen", "--gl", size[0] + "x" + size[1]);
                    StringAssert.Contains("1 passed, 0 failed", result.output, result.ToString());
                    var lines = new List<string>();
                    foreach (string line in result.output.Split('\n'))
                        if (line.StartsWith("case "))
                            lines.Add(line.Substring(5));
                    Assert.AreEqual(Expected(size[0], size[1]), lines, size[0] + " x " + size[1] + "\n" + result);
                    if (size[0] == 960)
                        Assert.AreEqual(Line(1f, 1f, 1f, DesignAspect.ThreeByTwo), lines[0], "nothing changes at 3:2");
                    if (size[0] == 2047)
                        Assert.AreNotEqual(Line(1f, 1f, 1f, DesignAspect.FourByThree), lines[0], "just under 3:2 narrows");
                }
        }

        [Test]
        public void TheCamerasProjectionAfterAFrameIsTheObliqueOne()
        {
            RenderHost.SetWindowSize(Screen.width, Screen.height);
            GameObject eye = NewObject("Eye");
            var camera = (Camera)eye.AddComponent(typeof(Camera));
            Vector3 at = new Vector3(1f, 6f, -10f);
            Quaternion turned = Quaternion.Euler(20f, 15f, 0f);
            Host.SetWorldPose(eye, ref at, ref turned);
            GameObject water = NewObject("Water");
            water.transform.position = new Vector3(0f, 0.5f, 0f);
            Matrix4x4 before = camera.projectionMatrix;
            Matrix4x4 view = camera.worldToCameraMatrix;
            var tweaker = (CameraProjectionTweaker)Host.AddScript(eye, typeof(CameraProjectionTweaker));
            tweaker.clipPlane = water.transform;
            var arguments = new List<float>(RoundModels.Elements(view));
            arguments.AddRange(new[] { 0f, 0.5f, 0f });
            float[] plane = RoundModels.Run("plane", arguments.ToArray());
            arguments = new List<float>(RoundModels.Elements(before));
            arguments.AddRange(plane);
            float[] expected = RoundModels.Run("oblique", arguments.ToArray());
            // The step before the camera culls. The test host's frames cull no
            // camera (its culling comes from the player's pipeline, which
            // the host does not install), so the test sends the step as the
            // culling would, once in each of two frames.
            Host.RunFrames(1);
            GameConstants.Call(tweaker, "OnPreCull");
            Matrix4x4 after = camera.projectionMatrix;
            for (int i = 0; i < 16; ++i)
                Assert.AreEqual(expected[i], after[i], 1e-4f * Math.Max(1f, Math.Abs(expected[i])), "element " + i);
            // The same plane again leaves it as it is.
            Host.RunFrames(1);
            GameConstants.Call(tweaker, "OnPreCull");
            for (int i = 0; i < 16; ++i)
                Assert.AreEqual(after[i], camera.projectionMatrix[i], 1e-4f * Math.Max(1f, Math.Abs(after[i])), "again " + i);
        }

        [Test]
        public void WithoutADesignAspectTheFitterLogsItsErrorAndChangesNothing()
        {
            Debug.LogError("level 2");
            int errorMode = Host.LogMode(0);
            Host.ClearLog();
            GameObject board = Host.NewGameObject("Board");
            var fitter = (AspectScaleFitter)Host.AddScript(board, typeof(AspectScaleFitter));
            Host.RunFrames(1);
            Assert.AreEqual(1, Host.LogCount());
            Assert.AreEqual(GameConstants.Text("Assembly-VornaScript", "NoDesignAspectError"), Host.LogText(0));
            Assert.AreEqual(errorMode, Host.LogMode(0), "logged at level 2");
            Assert.AreEqual(Vector3.one, board.transform.localScale);
            Assert.AreEqual(DesignAspect.None, fitter.detectedAspect);
            Object.DestroyImmediate(board);
        }
    }
}

namespace VornaEngine.Tests.ChildRuns
{
    [TestFixture]
    public class AspectFitterOnThisScreen
    {
        [Test]
        public void EveryCase()
        {
            foreach (string line in RoundAspectGlTests.RunCases())
                Host.Print("case " + line);
        }
    }
}
