// Runs one NUnit fixture on the calling thread, the engine's main thread.
// Only NUnit's attributes and asserts are used: its own runners make their
// threads and domains and replace the console writer, while these tests
// must run inside the engine's frame loop.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Text;
using NUnit.Framework;

namespace VornaTests
{
    public static class TestRunner
    {
        const BindingFlags kMethods = BindingFlags.Instance | BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic;

        // The number of failed tests; -1 when the fixture cannot be run.
        public static int Run(string fixtureName)
        {
            Type fixture = typeof(TestRunner).Assembly.GetType(fixtureName, false);
            if (fixture == null)
            {
                Host.Print("no fixture " + fixtureName);
                return -1;
            }
            object instance = null;
            string problem = null;
            try
            {
                if (!fixture.IsAbstract || !fixture.IsSealed)
                    instance = Activator.CreateInstance(fixture);
            }
            catch (Exception e)
            {
                Exception cause = e is TargetInvocationException && e.InnerException != null ? e.InnerException : e;
                problem = "the constructor raised " + cause.GetType().FullName + ": " + cause.Message;
            }
            int passed = 0, failed = 0;

            if (problem == null)
                problem = Invoke(instance, MethodsWith(fixture, typeof(TestFixtureSetUpAttribute)), null);
            if (problem != null)
            {
                Host.Print("FAIL " + fixture.Name + " fixture set-up: " + problem);
                Host.Print("0 passed, 1 failed");
                return 1;
            }
            foreach (MethodInfo method in fixture.GetMethods(kMethods))
            {
                foreach (Case test in CasesOf(method))
                {
                    Host.BeginTest();
                    string failure = Invoke(instance, MethodsWith(fixture, typeof(SetUpAttribute)), null);
                    if (failure == null)
                        failure = RunCase(instance, method, test);
                    string tearDown = Invoke(instance, MethodsWith(fixture, typeof(TearDownAttribute)), null);
                    if (failure == null)
                        failure = tearDown;
                    Host.EndTest();
                    if (failure == null)
                    {
                        ++passed;
                        continue;
                    }
                    ++failed;
                    Host.Print("FAIL " + fixture.Name + "." + test.name + ": " + failure);
                }
            }
            string last = Invoke(instance, MethodsWith(fixture, typeof(TestFixtureTearDownAttribute)), null);
            if (last != null)
            {
                ++failed;
                Host.Print("FAIL " + fixture.Name + " fixture tear-down: " + last);
            }
            Host.Print(passed + " passed, " + failed + " failed");
            return failed;
        }

        sealed class Case
        {
            public string name;
            public object[] arguments;
            public bool checksResult;
            public object expected;
        }

        static IEnumerable<Case> CasesOf(MethodInfo method)
        {
            if (method.IsDefined(typeof(IgnoreAttribute), false))
                yield break;
            object[] cases = method.GetCustomAttributes(typeof(TestCaseAttribute), false);
            if (cases.Length == 0)
            {
                if (method.IsDefined(typeof(TestAttribute), false))
                    yield return new Case { name = method.Name, arguments = new object[0] };
                yield break;
            }
            foreach (TestCaseAttribute attribute in cases)
            {
                Case test = new Case { arguments = attribute.Arguments ?? new object[] { null } };
                test.name = method.Name + "(" + Describe(test.arguments) + ")";
                if (method.ReturnType != typeof(void))
                {
                    test.checksResult = true;
                    test.expected = attribute.Result;
                }
                yield return test;
            }
        }

        static string RunCase(object instance, MethodInfo method, Case test)
        {
            ParameterInfo[] parameters = method.GetParameters();
            if (parameters.Length != test.arguments.Length)
                return "the case gives " + test.arguments.Length + " arguments, the method takes " + parameters.Length;
            object[] arguments = new object[parameters.Length];
            try
            {
                for (int i = 0; i < parameters.Length; ++i)
                    arguments[i] = Convert(test.arguments[i], parameters[i].ParameterType);
            }
            catch (Exception e)
            {
                return "the case's arguments do not fit the method: " + e.Message;
            }
            object result = null;
            string failure = Call(instance, method, arguments, ref result);
            if (failure != null || !test.checksResult)
                return failure;
            try
            {
                Assert.AreEqual(Convert(test.expected, method.ReturnType), result);
            }
            catch (AssertionException e)
            {
                return e.Message.Trim();
            }
            catch (Exception e)
            {
                return "the case's result does not fit the method: " + e.Message;
            }
            return null;
        }

        // Attribute arguments are constants: an int case may feed a float,
        // long or double parameter.
        static object Convert(object value, Type type)
        {
            if (value == null || type.IsInstanceOfType(value) || !(value is IConvertible))
                return value;
            Type target = type.IsEnum ? Enum.GetUnderlyingType(type) : type;
            if (!typeof(IConvertible).IsAssignableFrom(target))
                return value;
            object converted = System.Convert.ChangeType(value, target, System.Globalization.CultureInfo.InvariantCulture);
            return type.IsEnum ? Enum.ToObject(type, converted) : converted;
        }

        static string Invoke(object instance, List<MethodInfo> methods, object[] arguments)
        {
            foreach (MethodInfo method in methods)
            {
                object ignored = null;
                string failure = Call(instance, method, arguments, ref ignored);
                if (failure != null)
                    return method.Name + ": " + failure;
            }
            return null;
        }

        // Null when the call passed; else the failure's text.
        static string Call(object instance, MethodInfo method, object[] arguments, ref object result)
        {
            try
            {
                result = method.Invoke(method.IsStatic ? null : instance, arguments);
                return null;
            }
            catch (TargetInvocationException wrapped)
            {
                Exception e = wrapped.InnerException ?? wrapped;
                if (e is SuccessException)
                    return null;
                if (e is AssertionException)
                    return e.Message.Trim();
                return e.GetType().FullName + ": " + e.Message + "\n" + e.StackTrace;
            }
            catch (Exception e)
            {
                // The call itself was refused: arguments of the wrong types.
                return e.GetType().FullName + ": " + e.Message;
            }
        }

        static List<MethodInfo> MethodsWith(Type fixture, Type attribute)
        {
            List<MethodInfo> found = new List<MethodInfo>();
            foreach (MethodInfo method in fixture.GetMethods(kMethods))
                if (method.IsDefined(attribute, true))
                    found.Add(method);
            return found;
        }

        static string Describe(object[] arguments)
        {
            StringBuilder text = new StringBuilder();
            for (int i = 0; i < arguments.Length; ++i)
            {
                if (i > 0)
                    text.Append(", ");
                object value = arguments[i];
                if (value == null)
                    text.Append("null");
                else if (value is string)
                    text.Append('"').Append(value).Append('"');
                else if (value is IFormattable)
                    text.Append(((IFormattable)value).ToString(null, System.Globalization.CultureInfo.InvariantCulture));
                else
                    text.Append(value);
            }
            return text.ToString();
        }
    }
}
