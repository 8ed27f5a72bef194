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

        [Test]
        public void EveryFieldReadsBackTheFixturesValue()
        {
            Application.LoadLevel("Fields");
            Host.RunFrames(1);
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
                if (actual != expected)
                    failures.AppendLine(className + "." + fieldName + ": " + actual + ", expected " + expected);
            }
            if (failures.Length > 0)
                Assert.Fail(failures.ToString());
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
