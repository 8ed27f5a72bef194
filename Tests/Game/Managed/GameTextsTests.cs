// The texts of Content/Constants.json as the game assemblies carry them, and
// the names that reach a method by name against the classes that receive
// them.
using System;
using System.Reflection;
using NUnit.Framework;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GameTextsTests
    {
        static Assembly FindAssembly(string name)
        {
            foreach (var assembly in AppDomain.CurrentDomain.GetAssemblies())
                if (assembly.GetName().Name == name)
                    return assembly;
            return null;
        }

        static Type FindGameType(string name)
        {
            foreach (string assembly in new[] { "Assembly-Game-firstpass", "Assembly-Game",
                                                "Assembly-VornaScript-firstpass", "Assembly-VornaScript" })
            {
                Assembly loaded = FindAssembly(assembly);
                Type type = loaded != null ? loaded.GetType(name) : null;
                if (type != null)
                    return type;
            }
            return null;
        }

        [Test]
        public void EachAssemblyCarriesTheCurrentTexts()
        {
            string[] rows = ExpectedGameFields.Texts;
            for (int i = 0; i < rows.Length; i += 3)
            {
                Assembly assembly = FindAssembly(rows[i]);
                Assert.IsNotNull(assembly, rows[i]);
                Type texts = assembly.GetType("GameTexts");
                Assert.IsNotNull(texts, rows[i] + " has no GameTexts");
                FieldInfo field = texts.GetField(rows[i + 1], BindingFlags.Static | BindingFlags.Public);
                Assert.IsNotNull(field, rows[i] + ": GameTexts." + rows[i + 1]);
                Assert.AreEqual(rows[i + 2], field.GetRawConstantValue(), rows[i] + ": GameTexts." + rows[i + 1]);
            }
        }

        [Test]
        public void EachNameThatReachesAMethodNamesOneOfItsReceiver()
        {
            const BindingFlags kAnyInstance = BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic;
            string[] rows = ExpectedGameFields.Receivers;
            Assert.IsNotEmpty(rows);
            for (int i = 0; i < rows.Length; i += 2)
            {
                string method = rows[i], receiver = rows[i + 1];
                Type type = FindGameType(receiver);
                Assert.IsNotNull(type, receiver);
                bool found = false;
                for (Type t = type; t != null && !found; t = t.BaseType)
                    foreach (MethodInfo candidate in t.GetMethods(kAnyInstance | BindingFlags.DeclaredOnly))
                        found |= candidate.Name == method;
                Assert.IsTrue(found, receiver + " has no method " + method);
            }
        }
    }
}
