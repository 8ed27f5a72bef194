// The classes the game's scripts add at run time can be added to a fresh
// game object, by name and by type.
using System;
using System.Reflection;
using NUnit.Framework;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GameRunTimeClassesTests
    {
        [TestCase("WheelGroundContact")]
        [TestCase("Rigidbody")]
        [TestCase("SpringJoint")]
        public void AddedByName(string className)
        {
            var gameObject = new GameObject("Fresh " + className);
            Component added = gameObject.AddComponent(className);
            Assert.IsNotNull(added, className);
            Assert.AreEqual(className, added.GetType().Name);
            Assert.AreSame(added, gameObject.GetComponent(className));
            Object.DestroyImmediate(gameObject);
        }

        // The water scripts add the camera's flare layer to the cameras they
        // make. It has no managed class of its own, so it comes back as a
        // Behaviour; it needs a camera, which comes with it, and starts enabled.
        [Test]
        public void TheAuxiliaryCameraComponentIsAddedByName()
        {
            Assembly firstPass = null;
            foreach (var assembly in AppDomain.CurrentDomain.GetAssemblies())
                if (assembly.GetName().Name == "Assembly-Game-firstpass")
                    firstPass = assembly;
            Assert.IsNotNull(firstPass);
            var className = (string)firstPass.GetType("GameTexts")
                                .GetField("AuxiliaryCameraComponent", BindingFlags.Static | BindingFlags.Public)
                                .GetRawConstantValue();

            var gameObject = new GameObject("Fresh " + className);
            Component added = gameObject.AddComponent(className);
            Assert.IsNotNull(added, className);
            Assert.IsInstanceOf<Behaviour>(added);
            Assert.IsTrue(((Behaviour)added).enabled);
            Assert.AreSame(added, gameObject.GetComponent(className));
            Assert.IsNotNull(gameObject.GetComponent(typeof(Camera)), "the camera it needs");
            Object.DestroyImmediate(gameObject);
        }

        [TestCase(typeof(Camera))]
        [TestCase(typeof(Skybox))]
        [TestCase(typeof(WheelCollider))]
        [TestCase(typeof(GUITexture))]
        [TestCase(typeof(AudioSource))]
        public void AddedByType(Type type)
        {
            var gameObject = new GameObject("Fresh " + type.Name);
            Component added = gameObject.AddComponent(type);
            Assert.IsNotNull(added, type.Name);
            Assert.IsInstanceOf(type, added);
            Assert.AreSame(added, gameObject.GetComponent(type));
            Object.DestroyImmediate(gameObject);
        }
    }
}
