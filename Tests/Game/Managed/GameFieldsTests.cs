// Every scene-set field of every game script class, set by the fixture level
// to a value unlike its default, reads back the same after a headless load.
using System;
using System.Collections;
using System.Globalization;
using System.Reflection;
using System.Text;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GameFieldsTests
    {
        const BindingFlags kInstanceFields = BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic;

        static FieldInfo FindField(Type type, string name)
        {
            for (; type != null; type = type.BaseType)
            {
                FieldInfo field = type.GetField(name, kInstanceFields | BindingFlags.DeclaredOnly);
                if (field != null)
                    return field;
            }
            return null;
        }

        // The same text the fixture's maker writes for each value.
        static string Canonical(object value)
        {
            if (value == null)
                return "null";
            var engineObject = value as Object;
            if ((object)engineObject != null)  // a dead or unbound wrapper reads as null
                return engineObject ? engineObject.GetType().Name + ":" + engineObject.name : "null";
            if (value is string)
                return "s:" + (string)value;
            if (value is bool)
                return (bool)value ? "true" : "false";
            if (value is float)
                return ((float)value).ToString("R", CultureInfo.InvariantCulture);
            if (value is int)
                return ((int)value).ToString(CultureInfo.InvariantCulture);
            if (value is Enum)
                return Convert.ToInt32(value).ToString(CultureInfo.InvariantCulture);
            var curve = value as AnimationCurve;
            if (curve != null)
                return "curve:" + Canonical(curve.keys);
            var style = value as GUIStyle;
            if (style != null)
                return "style:" + style.name;
            var list = value as IList;
            if (list != null)
            {
                var items = new StringBuilder("[");
                for (int i = 0; i < list.Count; ++i)
                    items.Append(i == 0 ? "" : ",").Append(Canonical(list[i]));
                return items.Append("]").ToString();
            }
            // Value types and records: their public fields by name.
            FieldInfo[] fields = value.GetType().GetFields(BindingFlags.Instance | BindingFlags.Public);
            Array.Sort(fields, (a, b) => string.CompareOrdinal(a.Name, b.Name));
            var text = new StringBuilder("{");
            for (int i = 0; i < fields.Length; ++i)
                text.Append(i == 0 ? "" : ",").Append(fields[i].Name).Append("=").Append(Canonical(fields[i].GetValue(value)));
            return text.Append("}").ToString();
        }

        // Fields a script's Awake changes on purpose in the load's frame, and
        // what the loaded value becomes: the camera switcher lists its own
        // camera object after the scene's; the character scripts look their
        // references up.
        static string AfterAwake(string className, string fieldName, string expected)
        {
            if (className == "CameraSwitcher" && fieldName == "cameras")
                return expected.Substring(0, expected.Length - 1) + ",GameObject:CameraSwitcher]";
            // The motor and its input scripts look up their own object's
            // components, which the fixture's holders do not carry.
            if (className == "CharacterMotorScript" && fieldName == "cachedTransform")
                return "Transform:CharacterMotorScript";
            if ((className == "CharacterMotorScript" && fieldName == "controller") ||
                ((className == "FirstPersonInputScript" || className == "PlatformInputScript") && fieldName == "motor"))
                return "null";
            return expected;
        }

        [Test]
        public void EveryFieldReadsBackTheFixturesValue()
        {
            // Read before any frame runs: the scripts' Start looks some of
            // these up again (the plane's weapons, the controls' steering).
            Application.LoadLevel("Fields");
            Host.FinishLevelLoads();
            string[] rows = ExpectedGameFields.Rows;
            var failures = new StringBuilder();
            for (int i = 0; i < rows.Length; i += 3)
            {
                string className = rows[i], fieldName = rows[i + 1], expected = rows[i + 2];
                GameObject holder = GameObject.Find(className);
                Component script = holder != null ? holder.GetComponent(className) : null;
                if (script == null)
                {
                    failures.AppendLine(className + ": no such behaviour in the level");
                    continue;
                }
                // A record's field is named by its path: "jumpSettings.jumpHeld".
                object value = script;
                string actual = null;
                foreach (string part in fieldName.Split('.'))
                {
                    FieldInfo field = value != null ? FindField(value.GetType(), part) : null;
                    if (field == null)
                    {
                        actual = "(no field " + part + ")";
                        break;
                    }
                    value = field.GetValue(value);
                }
                actual = actual ?? Canonical(value);
                expected = AfterAwake(className, fieldName, expected);
                if (actual != expected)
                    failures.AppendLine(className + "." + fieldName + ": " + actual + ", expected " + expected);
            }
            if (failures.Length > 0)
                Assert.Fail(failures.ToString());
        }

        static Type FindGameType(string name)
        {
            foreach (var assembly in AppDomain.CurrentDomain.GetAssemblies())
                if (assembly.GetName().Name.StartsWith("Assembly-", StringComparison.Ordinal))
                {
                    Type type = assembly.GetType(name);
                    if (type != null)
                        return type;
                }
            return null;
        }

        // A record: a [Serializable] class of the game's own, not an engine object.
        static bool IsRecord(Type type)
        {
            return type.IsClass && !typeof(Object).IsAssignableFrom(type) && type.IsSerializable &&
                   type.Assembly.GetName().Name.StartsWith("Assembly-", StringComparison.Ordinal);
        }

        // The scene-set fields by reflection, a record's by their dotted path.
        static void SceneSetFields(Type type, string prefix, System.Collections.Generic.List<string> paths)
        {
            var chain = new System.Collections.Generic.List<Type>();
            for (Type t = type; t != null && t != typeof(MonoBehaviour) && t != typeof(object); t = t.BaseType)
                chain.Insert(0, t);
            foreach (Type t in chain)
                foreach (FieldInfo field in t.GetFields(kInstanceFields | BindingFlags.DeclaredOnly))
                {
                    if (!field.IsPublic && field.GetCustomAttributes(typeof(SerializeField), false).Length == 0)
                        continue;
                    if (field.IsNotSerialized)
                        continue;
                    if (IsRecord(field.FieldType))
                        SceneSetFields(field.FieldType, prefix + field.Name + ".", paths);
                    else
                        paths.Add(prefix + field.Name);
                }
        }

        [Test]
        public void TheFixtureCoversEverySceneSetField()
        {
            // Reflection over the compiled classes against what the fixture's
            // maker read from the sources: a field the maker does not see
            // would go unchecked.
            var covered = new System.Collections.Generic.HashSet<string>();
            string[] rows = ExpectedGameFields.Rows;
            for (int i = 0; i < rows.Length; i += 3)
                covered.Add(rows[i] + "." + rows[i + 1]);
            foreach (string skipped in ExpectedGameFields.Skipped)
                covered.Add(skipped.Substring(0, skipped.IndexOf(' ')));
            var missing = new StringBuilder();
            foreach (string className in ExpectedGameFields.Classes)
            {
                Type type = FindGameType(className);
                Assert.IsNotNull(type, className);
                var paths = new System.Collections.Generic.List<string>();
                SceneSetFields(type, "", paths);
                foreach (string path in paths)
                    if (!covered.Contains(className + "." + path))
                        missing.AppendLine(className + "." + path);
            }
            if (missing.Length > 0)
                Assert.Fail("not in the fixture:\n" + missing);
        }

        [Test]
        public void TheMotorsSlopeCurveStartsWithItsThreeKeys()
        {
            // Full speed from straight down to level, none straight up.
            Keyframe[] keys = new MotorMovementSettings().slopeSpeedCurve.keys;
            Assert.AreEqual("{inSlope=0,outSlope=0,time=-90,value=1},{inSlope=0,outSlope=0,time=0,value=1}," +
                                "{inSlope=0,outSlope=0,time=90,value=0}",
                            Canonical(keys).Trim('[', ']'));
        }

        [Test]
        public void TheFixtureLeavesOutOnlyTheFieldsWhoseTypesCannotBeMadeHeadless()
        {
            // The legacy animation classes have no factory in the data tools or
            // the player: nothing of theirs can be made for a field to point at.
            foreach (string skipped in ExpectedGameFields.Skipped)
                StringAssert.IsMatch(@"\((Animation|AnimationClip)\)$", skipped);
        }
    }
}
