// The touch joystick on a 960 x 640 screen: scripted touches through the
// input stream, the response curves, the rim, the zone, the fades, the
// thumb's return and the linked control.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class OnScreenJoystickTests
    {
        readonly List<GameObject> made = new List<GameObject>();
        static readonly Color kBaseColour = new Color(0.2f, 0.4f, 0.6f, 0.8f);
        static readonly Color kThumbColour = new Color(0.9f, 0.7f, 0.5f, 0.5f);

        [SetUp]
        public void SetUp()
        {
            Game.FrameProbe.Clear();
            Host.ClearLog();
        }

        [TearDown]
        public void TearDown()
        {
            Host.RunFrames(2);  // lets go of any finger the test left down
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

        GUITexture Texture(string name, Vector3 position, float width, Color colour)
        {
            GameObject holder = New(name);
            holder.transform.position = position;
            holder.transform.localScale = new Vector3(width, width, 1f);
            var texture = (GUITexture)holder.AddComponent(typeof(GUITexture));
            texture.color = colour;
            texture.pixelInset = new Rect(-32f, -32f, 64f, 64f);
            return texture;
        }

        // The base at (0.25, 0.5) of the screen, normalised width 0.2; set-up
        // runs before the joystick's start.
        OnScreenJoystick Joystick(Action<OnScreenJoystick> setUp)
        {
            GameObject holder = New("Stick");
            holder.SetActive(false);
            var joystick = (OnScreenJoystick)Host.AddScript(holder, typeof(OnScreenJoystick));
            joystick.baseTexture = Texture("Base", new Vector3(0.25f, 0.5f, 0f), 0.2f, kBaseColour);
            joystick.thumbTexture = Texture("Thumb", new Vector3(0.25f, 0.5f, 1f), 0.1f, kThumbColour);
            if (setUp != null)
                setUp(joystick);
            holder.SetActive(true);
            Host.RunFrames(1);
            return joystick;
        }

        // A touch line at a pixel of the screen (origin lower left). The
        // stream's 320 x 480 points from the top left stretch over the
        // 960 x 640 screen: pixels x by 3 and y by 4 are exact.
        static string Touch(int tick, int finger, string phase, float x, float y)
        {
            return tick + " touch " + finger + " " + phase + " " + (x / 3f).ToString("R") + " " +
                   (480f - y * 0.75f).ToString("R") + "\n";
        }

        [Test]
        public void TheScreenAndTheTouchStreamAgree()
        {
            Assert.AreEqual(960, Screen.width);
            Assert.AreEqual(640, Screen.height);
            Assert.IsNull(Host.PlayInput(Touch(0, 0, "began", 99f, 200f)));
            Host.RunFrames(1);
            Assert.AreEqual(1, Input.touchCount);
            Assert.AreEqual(new Vector2(99f, 200f), Input.GetTouch(0).position);
        }

        [Test]
        public void StartReadsTheZoneOffsetRadiusAndCentreInPixelsAndHidesBothTextures()
        {
            OnScreenJoystick stick = Joystick(j => { j.touchOffset = new Vector2(0.1f, 0.25f); });
            Assert.AreEqual(new Rect(0f, 0f, 480f, 640f), stick.touchZonePixels);
            Assert.AreEqual(new Vector2(96f, 160f), stick.touchOffsetPixels);
            Assert.AreEqual(96f, stick.radiusPixels, 1e-4f, "half the base's width of 0.2");
            Assert.AreEqual(new Vector2(240f, 320f), stick.centre);
            Assert.AreEqual(0.8f, stick.baseAlpha);
            Assert.AreEqual(0.5f, stick.thumbAlpha);
            Assert.AreEqual(0f, stick.baseTexture.color.a);
            Assert.AreEqual(0f, stick.thumbTexture.color.a);
            OnScreenJoystick visible = Joystick(j => { j.radius = 0.05f; j.baseAlwaysVisible = true; });
            Assert.AreEqual(48f, visible.radiusPixels, 1e-4f);
            Assert.AreEqual(0.8f, visible.baseTexture.color.a, "always visible");
        }

        // Half the radius to the right: the curves, the angle and the thumb.
        [TestCase(StickResponseCurve.Linear, 0.5f)]
        [TestCase(StickResponseCurve.Squared, 0.25f)]
        [TestCase(StickResponseCurve.Exponential, 0.3775407f)]
        public void TheResponseCurveShapesTheMagnitudeInsideTheRadius(StickResponseCurve curve, float expected)
        {
            OnScreenJoystick stick = Joystick(j => { j.responseCurve = curve; j.recentreOnTouch = false; });
            Assert.IsNull(Host.PlayInput(Touch(0, 0, "began", 288f, 320f)));
            Host.RunFrames(1);
            Assert.AreEqual(0, stick.fingerId);
            Assert.AreEqual(expected, stick.magnitude, 1e-6f);
            Assert.AreEqual(Math.PI / 2, stick.angle, 1e-6f, "screen-right");
            Assert.AreEqual(1f, stick.direction.x, 1e-6f);
            Assert.AreEqual(0f, stick.direction.y, 1e-6f);
            Rect inset = stick.thumbTexture.pixelInset;
            Assert.AreEqual(new Rect(48f, 0f, 64f, 64f), inset, "the thumb on the finger");
        }

        [Test]
        public void BeyondTheRadiusTheThumbSitsOnTheRimAndOnTheCentreTheDirectionIsUp()
        {
            OnScreenJoystick stick = Joystick(j => { j.recentreOnTouch = false; });
            stick.MoveThumb(new Vector2(240f + 300f, 320f + 400f));
            Assert.AreEqual(1f, stick.magnitude);
            Assert.AreEqual(Math.Atan2(300, 400), stick.angle, 1e-6f);
            Assert.AreEqual(96f * 0.6f, stick.thumbTexture.pixelInset.x, 1e-3f);
            Assert.AreEqual(96f * 0.8f, stick.thumbTexture.pixelInset.y, 1e-3f);
            Assert.AreEqual(64f, stick.thumbTexture.pixelInset.width, "size kept");
            stick.MoveThumb(stick.centre);
            Assert.AreEqual(0f, stick.magnitude);
            Assert.AreEqual(0f, stick.angle);
            Assert.AreEqual(new Vector2(0f, 1f), stick.direction);
        }

        [Test]
        public void AJoystickOfNoRadiusHasNoMagnitudeOnItsCentre()
        {
            foreach (StickResponseCurve curve in new[] { StickResponseCurve.Linear, StickResponseCurve.Squared,
                                                         StickResponseCurve.Exponential })
            {
                OnScreenJoystick stick = Joystick(j => {
                    j.responseCurve = curve;
                    j.baseTexture.transform.localScale = Vector3.zero;
                });
                Assert.AreEqual(0f, stick.radiusPixels);
                stick.MoveThumb(stick.centre);
                Assert.AreEqual(0f, stick.magnitude, curve.ToString());
                stick.MoveThumb(stick.centre + new Vector2(3f, 0f));
                Assert.AreEqual(1f, stick.magnitude, curve.ToString() + " off the centre");
            }
        }

        [Test]
        public void AnUnknownCurveLogsTheTextAndKeepsTheMagnitude()
        {
            OnScreenJoystick stick = Joystick(j => { j.recentreOnTouch = false; });
            stick.MoveThumb(new Vector2(264f, 320f));
            Assert.AreEqual(0.25f, stick.magnitude, 1e-6f);
            stick.responseCurve = (StickResponseCurve)7;
            Host.ClearLog();
            stick.MoveThumb(new Vector2(300f, 320f));
            Assert.AreEqual(0.25f, stick.magnitude, 1e-6f, "kept");
            Assert.AreEqual(1, Host.LogCount());
            Assert.AreEqual(GameConstants.Text("Assembly-VornaScript-firstpass", "ResponseCurveLog") + "7", Host.LogText(0));
            Assert.AreEqual(60f, stick.thumbTexture.pixelInset.x, "the thumb still follows");
        }

        [Test]
        public void RecentringMovesOnlyTheCentreOnTheFirstFrame()
        {
            OnScreenJoystick stick = Joystick(null);
            Assert.IsNull(Host.PlayInput(Touch(0, 0, "began", 120f, 200f) + Touch(1, 0, "moved", 168f, 200f)));
            Host.RunFrames(1);
            Assert.AreEqual(new Vector2(120f, 200f), stick.centre);
            Assert.AreEqual(0f, stick.magnitude);
            Assert.AreEqual(0.125f, stick.baseTexture.transform.position.x, 1e-6f);
            Assert.AreEqual(0.3125f, stick.thumbTexture.transform.position.y, 1e-6f);
            Assert.AreEqual(1f, stick.thumbTexture.transform.position.z, "z kept");
            Host.RunFrames(1);
            Assert.AreEqual(0.5f, stick.magnitude, 1e-6f, "the finger moved half the radius");
        }

        [Test]
        public void TheZoneHoldsTheFingerNotItsOffsetPoint()
        {
            // The offset of 0.1 x 960 takes 96 pixels off every touch.
            OnScreenJoystick stick = Joystick(j => { j.touchOffset = new Vector2(0.1f, 0f); j.recentreOnTouch = false; });
            Assert.IsNull(Host.PlayInput(Touch(0, 0, "began", 531f, 320f)));  // outside; 435 would be inside
            Host.RunFrames(1);
            Assert.AreEqual(-1, stick.fingerId, "outside the zone");
            Assert.IsNull(Host.PlayInput(Touch(0, 0, "ended", 531f, 320f) + Touch(1, 1, "began", 420f, 320f)));
            Host.RunFrames(2);
            Assert.AreEqual(0, stick.fingerId, "inside although its offset point is too (the first free slot)");
            Assert.AreEqual((420f - 96f - 240f) / 96f, stick.magnitude, 1e-6f, "measured from the offset point");
        }

        [Test]
        public void ATouchSlidingInIsTrackedAndASecondFingerWaitsForTheFirstToLift()
        {
            OnScreenJoystick stick = Joystick(null);
            string script = Touch(0, 0, "began", 600f, 300f) + Touch(1, 0, "moved", 450f, 300f) +
                            Touch(2, 1, "began", 300f, 200f) + Touch(3, 1, "moved", 330f, 200f) +
                            Touch(4, 0, "ended", 450f, 300f) + Touch(6, 1, "moved", 360f, 200f) +
                            Touch(7, 1, "moved", 390f, 200f);
            Assert.IsNull(Host.PlayInput(script));
            Host.RunFrames(1);
            Assert.AreEqual(-1, stick.fingerId, "began outside");
            Host.RunFrames(1);
            Assert.AreEqual(0, stick.fingerId, "slid in: tracked");
            Assert.AreEqual(new Vector2(450f, 300f), stick.centre, "recentred on it");
            Host.RunFrames(3);
            Assert.AreEqual(0, stick.fingerId, "the second finger is ignored; the first's last frame still holds it");
            Assert.AreEqual(new Vector2(450f, 300f), stick.centre);
            Host.RunFrames(1);
            Assert.AreEqual(-1, stick.fingerId, "the first is gone: released");
            Host.RunFrames(1);
            Assert.AreEqual(1, stick.fingerId, "adopted the frame after, as a new touch");
            Assert.AreEqual(new Vector2(360f, 200f), stick.centre, "recentred on the second");
            Assert.AreEqual(0f, stick.magnitude);
            Host.RunFrames(1);
            Assert.AreEqual(30f / 96f, stick.magnitude, 1e-5f);
        }

        [Test]
        public void FadesEndOnTheirTargetsChangingOnlyAlphaAndTheThumbReturnsToTheCentre()
        {
            OnScreenJoystick stick = Joystick(j => { j.recentreOnTouch = false; });
            var alphas = new List<float>();
            GameObject probe = New("Probe");
            Host.AddScript(probe, typeof(Game.FrameProbe));
            Game.FrameProbe.onUpdate = () => alphas.Add(stick.baseTexture.color.a);
            Assert.IsNull(Host.PlayInput(Touch(0, 0, "began", 288f, 320f) + Touch(60, 0, "ended", 288f, 320f)));
            Host.RunFrames(59);
            Assert.AreEqual(kBaseColour, stick.baseTexture.color, "faded in exactly, colour kept");
            Assert.AreEqual(kThumbColour, stick.thumbTexture.color);
            float peak = 0f;
            foreach (float a in alphas)
                peak = Math.Max(peak, a);
            Assert.LessOrEqual(peak, 0.8f + 0.8f / 0.4f / 60f + 1e-5f, "not clamped, but within a frame of the target");
            Host.RunFrames(40);
            Assert.AreEqual(new Color(kBaseColour.r, kBaseColour.g, kBaseColour.b, 0f), stick.baseTexture.color);
            Assert.AreEqual(new Color(kThumbColour.r, kThumbColour.g, kThumbColour.b, 0f), stick.thumbTexture.color);
            Assert.AreEqual(new Rect(0f, 0f, 64f, 64f), stick.thumbTexture.pixelInset, "back on the centre exactly");
            Assert.AreEqual(0f, stick.magnitude);
            Assert.AreEqual(Vector2.zero, stick.direction, "zero when released");
        }

        [Test]
        public void AFadeInDuringAFadeOutCompetesUntilBothEnd()
        {
            OnScreenJoystick stick = Joystick(j => { j.recentreOnTouch = false; });
            Assert.IsNull(Host.PlayInput(Touch(0, 0, "began", 288f, 320f) + Touch(40, 0, "ended", 288f, 320f) +
                                         Touch(46, 1, "began", 288f, 320f)));
            Host.RunFrames(90);
            // Out ends 0.4 s after tick 41 (tick 65), in 0.4 s after tick 46 (tick 70): the fade-in wins.
            Assert.AreEqual(0.8f, stick.baseTexture.color.a);
        }

        [Test]
        public void TheLinkedControlIsSwitchedOnByTheThumbAndOffByTheRelease()
        {
            GameObject sailor = New("Sailor");
            sailor.AddComponent(typeof(CharacterController));
            var motor = (CharacterMotorScript)Host.AddScript(sailor, typeof(CharacterMotorScript));
            OnScreenJoystick partner = Joystick(null);
            foreach (Component linked in new Component[] { motor, partner })
            {
                OnScreenJoystick stick = Joystick(j => { j.linkedControl = linked; j.recentreOnTouch = false; });
                Func<bool> flag = () => linked == motor ? motor.controlEnabled : partner.inputEnabled;
                stick.Release();
                Assert.IsFalse(flag(), "Release clears it");
                stick.MoveThumb(new Vector2(250f, 320f));
                Assert.IsTrue(flag(), "MoveThumb sets it");
                stick.Release();
                Assert.IsFalse(flag());
                Object.DestroyImmediate(stick.gameObject);
            }
            // A component without the switch is skipped.
            OnScreenJoystick plain = Joystick(j => { j.linkedControl = sailor.transform; j.recentreOnTouch = false; });
            Host.ClearLog();
            plain.MoveThumb(new Vector2(250f, 320f));
            plain.Release();
            for (int i = 0; i < Host.LogCount(); ++i)
                StringAssert.DoesNotContain("Exception", Host.LogText(i));
        }

        [Test]
        public void HideRequestedDeactivatesTheObjectAtTheNextUpdate()
        {
            OnScreenJoystick stick = Joystick(null);
            stick.hideRequested = true;
            Assert.IsTrue(stick.gameObject.activeSelf);
            Host.RunFrames(1);
            Assert.IsFalse(stick.gameObject.activeSelf);
        }

        [Test]
        public void DisabledInputReleasesOnceAndIgnoresTouches()
        {
            OnScreenJoystick stick = Joystick(j => { j.recentreOnTouch = false; });
            Assert.IsNull(Host.PlayInput(Touch(0, 0, "began", 288f, 320f) + Touch(10, 0, "moved", 300f, 320f)));
            Host.RunFrames(2);
            Assert.AreEqual(0, stick.fingerId);
            stick.SetInputEnabled(false);
            Host.RunFrames(1);
            Assert.IsTrue(stick.released);
            Assert.AreEqual(-1, stick.fingerId);
            Host.RunFrames(10);
            Assert.AreEqual(0f, stick.magnitude, "touches ignored");
        }

        [Test]
        public void MissingTexturesAreTheRuntimesNullReferenceLogged()
        {
            GameObject holder = New("Bare");
            Host.ClearLog();
            Host.AddScript(holder, typeof(OnScreenJoystick));
            Host.RunFrames(2);
            Assert.Greater(Host.LogCount(), 0);
            StringAssert.Contains("NullReferenceException", Host.LogText(0));
        }
    }
}
