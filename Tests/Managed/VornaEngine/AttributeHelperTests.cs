// What the engine reads from a script class's attributes: its required
// components and the editor-script marker, over the class and its bases up
// to MonoBehaviour; and the required script added before its dependant.
using System;
using System.Reflection;
using NUnit.Framework;
using VornaEngine;
using VornaTests;

namespace AttributeApi
{
    [ComponentDependency(typeof(Rigidbody))]
    public class OneDirect : MonoBehaviour {}
    public class Between : MonoBehaviour {}
    [ComponentDependency(typeof(Rigidbody))]
    public class OneTwoDown : Between {}
    public class Plain : MonoBehaviour {}
    public class PlainBelow : Plain {}
    [ComponentDependency(typeof(Rigidbody)), ComponentDependency(typeof(Light), typeof(AudioSource))]
    public class TwoDirect : MonoBehaviour {}
    [ComponentDependency(typeof(Light), null, typeof(Animation))]
    public class Spread : OneTwoDown {}

    [EditorScript]
    public class EditorBase : MonoBehaviour {}
    public class EditorChild : EditorBase {}
    public class EditorGrandchild : EditorChild {}

    public class Needed : MonoBehaviour {}
    [ComponentDependency(typeof(Needed))]
    public class Needing : MonoBehaviour {}
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class AttributeHelperTests
    {
        const BindingFlags kHiddenStatic = BindingFlags.Static | BindingFlags.NonPublic;

        static Type[] Required(Type klass)
        {
            return (Type[])typeof(AttributeHelperEngine).GetMethod("GetRequiredComponents", kHiddenStatic)
                .Invoke(null, new object[] { klass });
        }

        static bool IsEditorScript(Type klass)
        {
            return (bool)typeof(AttributeHelperEngine).GetMethod("CheckIsEditorScript", kHiddenStatic)
                .Invoke(null, new object[] { klass });
        }

        static string Names(Type[] types)
        {
            if (types == null)
                return "null";
            string[] names = new string[types.Length];
            for (int i = 0; i < types.Length; ++i)
                names[i] = types[i] == null ? "-" : types[i].Name;
            return "[" + string.Join(",", names) + "]";
        }

        [Test]
        public void RequiredComponentsAndEditorMarksOverTheClassChain()
        {
            var cases = new[] {
                new { klass = typeof(AttributeApi.OneDirect), required = "[Rigidbody,-,-]", editor = false },
                new { klass = typeof(AttributeApi.OneTwoDown), required = "[Rigidbody]", editor = false },
                new { klass = typeof(AttributeApi.Plain), required = "null", editor = false },
                new { klass = typeof(AttributeApi.PlainBelow), required = "null", editor = false },
                // Most derived class first, the null slot left out.
                new { klass = typeof(AttributeApi.Spread), required = "[Light,Animation,Rigidbody]", editor = false },
                new { klass = typeof(MonoBehaviour), required = "null", editor = false },
                new { klass = (Type)null, required = "null", editor = false },
                new { klass = typeof(AttributeApi.EditorBase), required = "null", editor = true },
                new { klass = typeof(AttributeApi.EditorChild), required = "null", editor = true },
                new { klass = typeof(AttributeApi.EditorGrandchild), required = "null", editor = true },
            };
            foreach (var c in cases)
            {
                string what = c.klass == null ? "null" : c.klass.Name;
                Assert.AreEqual(c.required, Names(Required(c.klass)), what);
                Assert.AreEqual(c.editor, IsEditorScript(c.klass), what);
            }
        }

        [Test]
        public void TwoAttributesOnOneClassGiveTheirTypesWithoutNulls()
        {
            Type[] required = Required(typeof(AttributeApi.TwoDirect));
            string[] names = Array.ConvertAll(required, t => t.Name);
            // Reflection gives no promise on the order of two attributes.
            Array.Sort(names, StringComparer.Ordinal);
            Assert.AreEqual(new[] { "AudioSource", "Light", "Rigidbody" }, names);
        }

        [Test]
        public void OneAttributeTakesOneTwoOrThreeTypes()
        {
            ComponentDependencyAttribute one = new ComponentDependencyAttribute(typeof(Light));
            ComponentDependencyAttribute three = new ComponentDependencyAttribute(typeof(Light), typeof(Animation), typeof(Rigidbody));
            Assert.AreEqual(new Type[] { typeof(Light), null, null }, new Type[] { one.m_Type0, one.m_Type1, one.m_Type2 });
            Assert.AreEqual(new Type[] { typeof(Light), typeof(Animation), typeof(Rigidbody) },
                            new Type[] { three.m_Type0, three.m_Type1, three.m_Type2 });
        }

        [Test]
        public void AddingAScriptThatNeedsAnotherScriptAddsThatOneFirst()
        {
            Host.RegisterScript(typeof(AttributeApi.Needed));
            Host.RegisterScript(typeof(AttributeApi.Needing));
            GameObject owner = Host.NewGameObject("needs");
            Component added = owner.AddComponent(typeof(AttributeApi.Needing));
            Assert.IsInstanceOf<AttributeApi.Needing>(added);
            MonoBehaviour[] scripts = owner.GetComponents<MonoBehaviour>();
            Assert.AreEqual(2, scripts.Length);
            Assert.IsInstanceOf<AttributeApi.Needed>(scripts[0]);
            Assert.IsInstanceOf<AttributeApi.Needing>(scripts[1]);
            Assert.AreEqual(0, Host.LogCount());
        }
    }
}
