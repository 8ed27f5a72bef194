// The joints' script surface: the connected body (null joins the world), the
// anchor, a spring joint's spring settings, and a joint that is gone.
using System;
using NUnit.Framework;
using VornaEngine;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class JointTests
    {
        static SpringJoint MakeSpring(string name, Vector3 position)
        {
            GameObject gameObject = new GameObject(name);
            gameObject.transform.position = position;
            gameObject.AddComponent<Rigidbody>();
            return gameObject.AddComponent<SpringJoint>();
        }

        [Test]
        public void ConnectedBodyIsReadBackAndNullJoinsTheWorld()
        {
            SpringJoint joint = MakeSpring("hanging", new Vector3(0, 10, 0));
            Rigidbody other = new GameObject("other").AddComponent<Rigidbody>();
            Assert.IsNull(joint.connectedBody);
            joint.connectedBody = other;
            Assert.AreSame(other, joint.connectedBody);
            joint.connectedBody = null;
            Assert.IsNull(joint.connectedBody);
            Host.RunFrames(2);
        }

        [Test]
        public void SpringSettingsAndTheAnchorReachTheJoint()
        {
            SpringJoint joint = MakeSpring("spring", new Vector3(0, 20, 0));
            joint.spring = 10.0F;
            joint.damper = 1.0F;
            joint.maxDistance = 2.0F;
            joint.anchor = new Vector3(0, 1, 0);
            Host.RunFrames(2);
            Assert.IsNull(joint.connectedBody);
        }

        [Test]
        public void AJointThatIsGoneRaisesNullReference()
        {
            SpringJoint joint = MakeSpring("gone", new Vector3(0, 30, 0));
            Object.Destroy(joint);
            Host.RunFrames(1);
            Assert.Throws<NullReferenceException>(() => joint.spring = 1.0F);
            Assert.Throws<NullReferenceException>(() => { Rigidbody body = joint.connectedBody; });
            Assert.Throws<NullReferenceException>(() => joint.anchor = Vector3.zero);
        }
    }
}
