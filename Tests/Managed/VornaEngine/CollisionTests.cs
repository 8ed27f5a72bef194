// The Collision a script receives with the collision messages: the other
// party, the velocities and contacts seen from the receiver, and its game
// object. The scenes are stepped by the player loop's fixed steps.
using NUnit.Framework;
using VornaEngine;
using VornaTests;

namespace CollisionApi
{
    // Keeps the first Collision of each kind it receives.
    public class Recorder : MonoBehaviour
    {
        public Collision entered;
        public int enterCount;

        void OnCollisionEnter(Collision collision)
        {
            if (entered == null)
                entered = collision;
            ++enterCount;
        }
    }
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class CollisionTests
    {
        static GameObject Make(string name, Vector3 position)
        {
            GameObject gameObject = new GameObject(name);
            gameObject.transform.position = position;
            return gameObject;
        }

        [Test]
        public void TheTwoPartiesSeeEachOtherFromTheirOwnSide()
        {
            GameObject ground = Make("ground", new Vector3(0, 0, 0));
            Collider groundBox = ground.AddComponent<BoxCollider>();
            CollisionApi.Recorder groundScript = ground.AddComponent<CollisionApi.Recorder>();
            GameObject crate = Make("crate", new Vector3(0, 1.05f, 0));
            Collider crateBox = crate.AddComponent<BoxCollider>();
            Rigidbody crateBody = crate.AddComponent<Rigidbody>();
            CollisionApi.Recorder crateScript = crate.AddComponent<CollisionApi.Recorder>();
            Host.RunFrames(30);

            Collision seenByCrate = crateScript.entered;
            Collision seenByGround = groundScript.entered;
            Assert.IsNotNull(seenByCrate);
            Assert.IsNotNull(seenByGround);
            Assert.AreEqual(1, crateScript.enterCount);

            // Against static geometry: no body, the static collider, and its
            // game object.
            Assert.IsNull(seenByCrate.rigidbody);
            Assert.AreSame(groundBox, seenByCrate.collider);
            Assert.AreSame(ground, seenByCrate.gameObject);
            // The ground sees the crate's body and its game object.
            Assert.AreSame(crateBody, seenByGround.rigidbody);
            Assert.AreSame(crateBox, seenByGround.collider);
            Assert.AreSame(crate, seenByGround.gameObject);

            // The other's velocity minus the receiver's at the impact: the
            // crate's short fall, seen from both sides.
            Vector3 v = seenByCrate.relativeVelocity;
            Vector3 w = seenByGround.relativeVelocity;
            Assert.AreNotEqual(0.0f, v.y);
            Assert.AreEqual(-v.x, w.x, 1e-6f);
            Assert.AreEqual(-v.y, w.y, 1e-6f);
            Assert.AreEqual(-v.z, w.z, 1e-6f);

            ContactPoint[] crateContacts = seenByCrate.contacts;
            ContactPoint[] groundContacts = seenByGround.contacts;
            Assert.Greater(crateContacts.Length, 0);
            Assert.AreEqual(crateContacts.Length, groundContacts.Length);
            for (int i = 0; i < crateContacts.Length; ++i)
            {
                Assert.AreSame(crateBox, crateContacts[i].thisCollider);
                Assert.AreSame(groundBox, crateContacts[i].otherCollider);
                Assert.AreSame(groundBox, groundContacts[i].thisCollider);
                Assert.AreSame(crateBox, groundContacts[i].otherCollider);
                Assert.AreEqual(crateContacts[i].point.y, groundContacts[i].point.y, 1e-6f);
                Assert.AreEqual(-crateContacts[i].normal.y, groundContacts[i].normal.y, 1e-6f);
                // The crate's contacts push it up, off the ground.
                Assert.AreEqual(1.0f, crateContacts[i].normal.y, 1e-3f);
            }
        }
    }
}
