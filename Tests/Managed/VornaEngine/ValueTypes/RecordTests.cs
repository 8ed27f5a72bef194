// The records that the engine fills in: their accessors, and the animator
// records' name matching through the engine's hash.
using System;
using System.Reflection;
using NUnit.Framework;

namespace VornaEngine.Tests
{
    static class Records
    {
        // The engine writes these fields; a test writes them by name.
        internal static T With<T>(T record, string field, object value) where T : struct
        {
            object boxed = record;
            FieldInfo info = typeof(T).GetField(field, BindingFlags.Instance | BindingFlags.NonPublic | BindingFlags.Public);
            Assert.IsNotNull(info, typeof(T).Name + "." + field);
            info.SetValue(boxed, value);
            return (T)boxed;
        }
    }

    [TestFixture]
    public class RecordTests
    {
        [Test]
        public void AFrictionCurveSetterChangesOnlyItsOwnCopy()
        {
            WheelFrictionCurve read = Records.With(new WheelFrictionCurve(), "m_ExtremumSlip", 1f);
            WheelFrictionCurve copy = read;
            copy.extremumSlip = 2f;
            copy.asymptoteSlip = 3f;
            copy.asymptoteValue = 4f;
            copy.stiffnessFactor = 5f;
            Assert.AreEqual(1f, read.extremumSlip);
            Assert.AreEqual(0f, read.asymptoteSlip);
            Assert.AreEqual(2f, copy.extremumSlip);
            Assert.AreEqual(3f, copy.asymptoteSlip);
            Assert.AreEqual(4f, copy.asymptoteValue);
            Assert.AreEqual(5f, copy.stiffnessFactor);
            Assert.AreEqual(0f, copy.extremumValue);
        }

        [Test]
        public void HitRecordsReadTheirFields()
        {
            RaycastHit hit = Records.With(Records.With(new RaycastHit(), "m_Point", new Vector3(1f, 2f, 3f)), "m_Distance", 4.5f);
            Assert.IsTrue(hit.point.Equals(new Vector3(1f, 2f, 3f)));
            Assert.AreEqual(4.5f, hit.distance);
            Assert.IsNull(hit.collider);
            RaycastHit2D hit2D = Records.With(new RaycastHit2D(), "m_Fraction", 0.25f);
            Assert.AreEqual(0.25f, hit2D.fraction);
            Assert.IsNull(hit2D.collider);
            WheelHit wheel = Records.With(new WheelHit(), "m_SidewaysSlip", -0.5f);
            Assert.AreEqual(-0.5f, wheel.sidewaysSlip);
            Assert.IsTrue(wheel.normal.Equals(Vector3.zero));
            ContactPoint contact = Records.With(new ContactPoint(), "m_Normal", Vector3.up);
            Assert.IsTrue(contact.normal.Equals(Vector3.up));
            Assert.IsNull(contact.otherCollider);
        }

        // The engine's answer for a collider that is gone would be a
        // NullReferenceException: a hit without a live collider does not ask.
        [Test]
        public void AHitWithoutALiveColliderHasNoRigidbodyAndDoesNotAskTheEngine()
        {
            Assert.IsNull(new RaycastHit().rigidbody);
            Assert.IsNull(new RaycastHit2D().rigidbody);

            const int kNoSuchObject = 987654321;
            Collider gone = (Collider)VornaTests.Host.MakeWrapper(typeof(Collider), kNoSuchObject);
            Collider2D gone2D = (Collider2D)VornaTests.Host.MakeWrapper(typeof(Collider2D), kNoSuchObject);
            Assert.Throws<NullReferenceException>(delegate { Rigidbody unused = gone.attachedRigidbody; });
            Assert.Throws<NullReferenceException>(delegate { Rigidbody2D unused = gone2D.attachedRigidbody; });

            RaycastHit hit = Records.With(new RaycastHit(), "m_Collider", gone);
            Assert.AreSame(gone, hit.collider);
            Assert.IsNull(hit.rigidbody);
            RaycastHit2D hit2D = Records.With(new RaycastHit2D(), "m_Collider", gone2D);
            Assert.AreSame(gone2D, hit2D.collider);
            Assert.IsNull(hit2D.rigidbody);
        }

        [Test]
        public void AnAnimationInfoWithoutAClipAnswersNullAndItsWeight()
        {
            AnimationInfo info = Records.With(new AnimationInfo(), "m_Weight", 0.75f);
            Assert.IsNull(info.clip);
            Assert.AreEqual(0.75f, info.weight);
        }

        [Test]
        public void AnimatorStateInfoFlagsAndFields()
        {
            AnimatorStateInfo state = Records.With(Records.With(Records.With(new AnimatorStateInfo(), "m_Loop", 2), "m_Length", 1.5f),
                                                   "m_NormalizedTime", 0.5f);
            Assert.IsTrue(state.loop);
            Assert.AreEqual(1.5f, state.length);
            Assert.AreEqual(0.5f, state.normalizedTime);
            Assert.IsFalse(new AnimatorStateInfo().loop);
        }

        // The hash is the engine's.
        [Test]
        public void StringToHashIsZlibsCrc32OfTheUtf8Bytes()
        {
            foreach (object[] r in ValueTypeTables.StringToHash)
                Assert.AreEqual(TableBits.I(r[1]), Animator.StringToHash((string)r[0]), (string)r[0]);
        }

        [Test]
        public void StateNamesMatchEitherHashAndTagsTheirOwn()
        {
            int run = Animator.StringToHash("Run"), full = Animator.StringToHash("Base Layer.Run");
            AnimatorStateInfo state = Records.With(Records.With(Records.With(new AnimatorStateInfo(), "m_FullPath", full), "m_Name", run),
                                                   "m_Tag", Animator.StringToHash("Moving"));
            Assert.IsTrue(state.IsName("Run"));
            Assert.IsTrue(state.IsName("Base Layer.Run"));
            Assert.IsFalse(state.IsName("Walk"));
            Assert.AreEqual(run, state.nameHash);
            Assert.IsTrue(state.IsTag("Moving"));
            Assert.IsFalse(state.IsTag("Run"));
            AnimatorTransitionInfo transition = Records.With(Records.With(new AnimatorTransitionInfo(), "m_Name", run),
                                                             "m_UserName", full);
            Assert.IsTrue(transition.IsName("Run"));
            Assert.IsFalse(transition.IsName("Base Layer.Run"));
            Assert.IsTrue(transition.IsUserName("Base Layer.Run"));
            Assert.AreEqual(full, transition.userNameHash);
        }
    }
}
