// The four game assemblies load headless from the data folder's list, and a
// class of each is found through its script asset.
using System;
using NUnit.Framework;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GameAssembliesTests
    {
        // Assembly file and a behaviour class it holds.
        static readonly string[] kAssemblies = {
            "Assembly-Game-firstpass", "WaterReflectionRefraction",
            "Assembly-Game", "ProjectileWeapon",
            "Assembly-VornaScript-firstpass", "CharacterMotorScript",
            "Assembly-VornaScript", "RoundTimerHud",
        };

        [Test]
        public void EachAssemblyIsLoadedAndItsScriptFindsItsClass()
        {
            Application.LoadLevel("Fields");
            VornaTests.Host.RunFrames(1);
            for (int i = 0; i < kAssemblies.Length; i += 2)
            {
                string assemblyName = kAssemblies[i], className = kAssemblies[i + 1];
                System.Reflection.Assembly loaded = null;
                foreach (var assembly in AppDomain.CurrentDomain.GetAssemblies())
                    if (assembly.GetName().Name == assemblyName)
                        loaded = assembly;
                Assert.IsNotNull(loaded, assemblyName + " is not loaded");
                // The level's behaviour is made from its MonoScript: the class
                // it runs is the one of that assembly.
                GameObject holder = GameObject.Find(className);
                Assert.IsNotNull(holder, className);
                Component script = holder.GetComponent(className);
                Assert.IsNotNull(script, className + " was not made from its script asset");
                Assert.AreEqual(loaded, script.GetType().Assembly, className);
            }
        }
    }
}
