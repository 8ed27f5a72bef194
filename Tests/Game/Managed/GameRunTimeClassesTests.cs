// The classes the game's scripts add at run time can be added to a fresh
// game object, by name and by type.
using System;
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
