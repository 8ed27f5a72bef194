// Prepared invocations: the exception policy, the checks and their texts,
// the argument block and its bound, boolean results, the constructor
// runner, and how an exception a call brought back is logged.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingMethodFactory_Mono.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
/// Method records as the method cache makes them, one per method, kept
/// for the program.
ScriptingMethod* Method(const char* className, const char* name, int parameterCount = -1)
{
    // A function-local static outlives the tests, so records handed out in one test stay valid in
    // the next. Its destructor runs at program exit, and as the body comes before the members are
    // destroyed, the factory is still there to release the records it made.
    static struct Records
    {
        ~Records()
        {
            for (auto& [method, record] : byMethod)
                factory.ReleaseMethod(record);
        }
        ScriptingMethodFactory_Mono factory;
        std::map<MonoMethod*, ScriptingMethod*> byMethod;
    } records;
    MonoMethod* method = mono_test::BridgeMethod(className, name, parameterCount);
    // The reference points into the map: operator[] inserts a null entry on the first lookup, and
    // the assignment below fills that same entry. Keying by MonoMethod keeps overloads apart,
    // which a key of class and name would not.
    ScriptingMethod*& record = records.byMethod[method];
    if (!record)
        record = records.factory.CreateMethod(method);
    return record;
}

// mono_field_get_value copies as many bytes as the field holds, so the named field must be a
// 32-bit int that exists on the object's class or a base of it. A wider field would write past
// value.
int FieldInt(MonoObject* object, const char* field)
{
    int value = 0;
    mono_field_get_value(object, mono_class_get_field_from_name(mono_object_get_class(object), field), &value);
    return value;
}

MonoObject* NewTarget()
{
    return ScriptingNewObject(mono_test::BridgeClass("Target"));
}

// Invokes System.Exception's own getter. mono_runtime_invoke does no virtual dispatch, so an
// override of Message in a derived exception is not run. Passing inner keeps an exception from the
// getter inside the call.
std::string ExceptionMessage(MonoObject* exception)
{
    MonoMethod* getMessage = mono_class_get_method_from_name(mono_get_exception_class(), "get_Message", 0);
    MonoObject* inner = nullptr;
    return mono_test::ToUTF8(mono_runtime_invoke(getMessage, exception, nullptr, &inner));
}
}  // namespace

TEST(Invocation, AThrownExceptionIsStoredLoggedOnceWithTheContextAndNullIsReturned)
{
    // Both invocation types have to follow the same policy, so the whole sequence runs once for
    // each. ScriptingInvocation derives from the no-argument type, which lets one base reference
    // stand for either.
    for (bool noArgs : {true, false})
    {
        SCOPED_TRACE(noArgs ? "ScriptingInvocationNoArgs" : "ScriptingInvocation");
        ScriptingInvocation withArgs(Method("Target", "Throw"));
        ScriptingInvocationNoArgs plain(Method("Target", "Throw"));
        ScriptingInvocationNoArgs& invocation = noArgs ? plain : withArgs;
        invocation.object = NewTarget();
        invocation.contextInstanceID = 77;

        mono_test::ExceptionLogRecorder recorder;
        // The slot starts as a junk non-null pointer, so the comparison with invocation.exception
        // below proves that Invoke wrote it. It must not be dereferenced before that.
        MonoObject* slot = reinterpret_cast<MonoObject*>(1);
        EXPECT_EQ(invocation.Invoke(&slot), nullptr);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(invocation.exception, slot);
        EXPECT_EQ(ExceptionMessage(slot), "thrown by the target");
        // The exception is handed out twice, through the slot and the exception member, yet
        // exactly one log entry may result. Its context is the contextInstanceID set above.
        const auto entries = recorder.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, "InvalidOperationException: thrown by the target");
        EXPECT_EQ(entries[0].context, 77);
        EXPECT_EQ(entries[0].mode, kLogModeManagedException);

        // A call that returns clears what the last one threw.
        invocation.method = Method("Target", "Poke");
        // A null result does not mean failure: Poke gives null on success too. Callers have to
        // look at the exception to tell the two apart, which is why a stale one must be cleared in
        // both places.
        EXPECT_EQ(invocation.Invoke(&slot), nullptr);
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(invocation.exception, nullptr);
        EXPECT_EQ(FieldInt(invocation.object, "calls"), 1);
    }
}

TEST(Invocation, WithoutLoggingTheExceptionIsOnlyHandedBack)
{
    ScriptingInvocation invocation(Method("Target", "Throw"));
    invocation.object = NewTarget();
    invocation.logException = false;
    // Two observers are used: the recorder for logged exceptions and the capture for log output in
    // general. Turning logException off has to silence both while the exception member is still
    // filled.
    mono_test::ExceptionLogRecorder recorder;
    LogCapture capture;
    // The exception slot is optional; without one the member is the way to get the exception.
    EXPECT_EQ(invocation.Invoke(), nullptr);
    EXPECT_NE(invocation.exception, nullptr);
    EXPECT_TRUE(recorder.Entries().empty());
    EXPECT_TRUE(capture.Entries().empty());
}

TEST(Invocation, TheChecksNameWhatIsWrong)
{
    MonoObject* target = NewTarget();
    // An empty error marks a row that must pass and log nothing; any other row must log exactly
    // that text once. The target and the method's staticness have to agree in both directions.
    const struct
    {
        const char* what;
        ScriptingMethod* method;
        MonoObject* object;
        std::string error;
        // Every invocation below gets context 31, but the row without a method expects 0: that
        // message is logged without the caller's context, while the two target mismatches carry
        // it.
        int context;
    } cases[] = {
        {"no method", nullptr, target, kCallNullFunction, 0},
        {"an instance method without a target", Method("Target", "Poke"), nullptr,
         "Failed to call instance function Poke because the no object was provided", 31},
        {"a static method with a target", Method("Target", "Static"), target,
         "Failed to call static function Static because an object was provided", 31},
        {"an instance method with its target", Method("Target", "Poke"), target, "", 0},
        {"a static method without one", Method("Target", "Static"), nullptr, "", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (bool noArgs : {true, false})
        {
            ScriptingInvocation withArgs(c.method);
            ScriptingInvocationNoArgs plain(c.method);
            ScriptingInvocationNoArgs& invocation = noArgs ? plain : withArgs;
            invocation.object = c.object;
            invocation.contextInstanceID = 31;
            LogContextCapture capture;
            EXPECT_EQ(invocation.Check(), c.error.empty());
            const auto entries = capture.Entries();
            if (c.error.empty())
            {
                EXPECT_TRUE(entries.empty());
                continue;
            }
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message, c.error);
            EXPECT_EQ(entries[0].context, c.context);
        }
    }
    // A failed check makes no call.
    ScriptingInvocation unchecked(Method("Target", "Poke"));
    // This invocation has no object, so it fails as the second row of the table does, and
    // InvokeChecked returns null in place of calling.
    LogCapture quiet;
    EXPECT_EQ(unchecked.InvokeChecked(), nullptr);
    // The loop also checked Poke against this very target and passed, so a count of zero shows
    // that Check itself never runs the method.
    EXPECT_EQ(FieldInt(target, "calls"), 0);
}

TEST(Invocation, TheArgumentCheckWantsTheParameterCountAndFittingObjects)
{
    MonoObject* target = NewTarget();
    auto* gameObject = static_cast<Vorna::GameObject*>(
        CreateObjectFromCode(Vorna::GameObject::kClassId, 0, kMemBaseObject, 0));
    MonoObject* wrapper = ObjectToScriptingObject(gameObject);

    // TakeOne has one parameter and gets two arguments. Unlike a wrong target, a wrong argument
    // count fails silently: Check returns false and nothing is logged, so a caller sees only the
    // missing call.
    ScriptingInvocation two(Method("Target", "TakeOne"));
    two.object = target;
    two.arguments.AddInt(5);
    two.arguments.AddInt(6);
    {
        LogCapture capture;
        EXPECT_FALSE(two.Check());
        EXPECT_EQ(two.InvokeChecked(), nullptr);
        EXPECT_TRUE(capture.Entries().empty());
        EXPECT_EQ(FieldInt(target, "calls"), 0);
    }
    // Cuts the count from 2 to 1 by dropping from the end. The 5 stays and the 6 goes, which the
    // counter of 5 after the call confirms.
    two.AdjustArgumentCountToMethod();
    EXPECT_EQ(two.arguments.count, 1);
    EXPECT_TRUE(two.Check());
    two.InvokeChecked();
    EXPECT_EQ(FieldInt(target, "calls"), 5);
    // Lowering only: a count below the method's stays.
    ScriptingInvocation none(Method("Target", "TakeOne"));
    none.AdjustArgumentCountToMethod();
    EXPECT_EQ(none.arguments.count, 0);

    // Once the count fits, each object is held against the parameter's class: null and derived
    // classes pass, an unrelated class fails, again without a log message.
    const struct
    {
        const char* what;
        MonoObject* argument;
        bool passes;
    } cases[] = {
        {"null", nullptr, true},
        {"an object of a derived class", wrapper, true},
        {"an object of an unrelated class", ScriptingNewObject(mono_test::BridgeClass("Other")), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScriptingInvocation invocation(Method("Target", "TakeObject"));
        invocation.object = target;
        invocation.arguments.AddObject(c.argument);
        LogCapture capture;
        EXPECT_EQ(invocation.Check(), c.passes);
        EXPECT_TRUE(capture.Entries().empty());
    }
    // The native object goes last because the table's derived-class row uses its wrapper until the
    // loop ends.
    DestroySingleObject(gameObject);
}

TEST(Invocation, EachKindOfArgumentReachesTheMethod)
{
    // Describe is called without an object, so it has to be static for the check below to pass.
    ScriptingInvocation invocation(Method("Target", "Describe"));
    invocation.arguments.AddBoolean(true);
    invocation.arguments.AddInt(-7);
    invocation.arguments.AddFloat(2.5f);
    // The return value is the argument count after adding, 4 for the fourth argument, not the
    // index 3.
    EXPECT_EQ(invocation.arguments.AddString("text"), 4);
    invocation.arguments.AddObject(ScriptingNewObject(mono_test::BridgeClass("Other")));
    invocation.arguments.AddArray(CreateScriptingArray(mono_get_int32_class(), 3));
    // The type tags in the order the arguments were added: boolean 0, int 1, float 2, string 3,
    // object 4, array 6. None of these adders yields 5. The comparison is bytewise over the first
    // six entries, so the tags must stay 32 bits wide and keep their values.
    const int32_t kinds[] = {0, 1, 2, 3, 4, 6};
    EXPECT_EQ(std::memcmp(invocation.arguments.types, kinds, sizeof(kinds)), 0);
    EXPECT_TRUE(invocation.Check());
    EXPECT_EQ(mono_test::ToUTF8(invocation.Invoke()), "True -7 2.5 text Other 3");

    ScriptingInvocation nulls(Method("Target", "Describe"));
    nulls.arguments.AddBoolean(false);
    nulls.arguments.AddInt(0);
    nulls.arguments.AddFloat(0.0f);
    nulls.arguments.AddString(nullptr);
    nulls.arguments.AddObject(nullptr);
    nulls.arguments.AddArray(nullptr);
    // The two spaces in a row are where the string would stand: a null string prints as nothing,
    // while the null object and array print as "null".
    EXPECT_EQ(mono_test::ToUTF8(nulls.Invoke()), "False 0 0  null null");
}

TEST(Invocation, TheBlockRefusesAnEleventhArgumentAndAMethodThatNeedsMore)
{
    ScriptingInvocation invocation(Method("Target", "TakesEleven"));
    // Fills the block to its bound with the ints 0 to 9; each adder after this has to be refused.
    for (int i = 0; i < ScriptingArguments::kMaxArguments; ++i)
        invocation.arguments.AddInt(i);
    // A copy of the full block, taken so that the comparisons below can show a refused add leaves
    // the stored values, pointers and tags untouched, not just the count.
    const ScriptingArguments before = invocation.arguments;
    const std::string refused = FormatLogText(kTooManyArguments, ScriptingArguments::kMaxArguments);
    {
        LogCapture capture;
        invocation.arguments.AddInt(10);
        invocation.arguments.AddBoolean(true);
        invocation.arguments.AddFloat(1.0f);
        // A refused AddString returns the unchanged count of 10, so its result alone cannot tell a
        // refusal from a successful tenth add; the log message can.
        EXPECT_EQ(invocation.arguments.AddString("eleventh"), ScriptingArguments::kMaxArguments);
        invocation.arguments.AddObject(nullptr);
        invocation.arguments.AddArray(nullptr);
        // One message for each of the six adders, so every one of them checks the bound itself.
        EXPECT_EQ(capture.Count(refused), 6);
    }
    const ScriptingArguments& after = invocation.arguments;
    EXPECT_EQ(after.count, ScriptingArguments::kMaxArguments);
    EXPECT_EQ(std::memcmp(before.values, after.values, sizeof(before.values)), 0);
    EXPECT_EQ(std::memcmp(before.arguments, after.arguments, sizeof(before.arguments)), 0);
    EXPECT_EQ(std::memcmp(before.types, after.types, sizeof(before.types)), 0);

    // The runtime would read an eleventh argument pointer past the block.
    LogCapture capture;
    mono_test::ExceptionLogRecorder recorder;
    // Plain Invoke is used, not InvokeChecked, so the bound has to hold even when a caller skips
    // the check. The method has 11 parameters against a limit of 10: the call is dropped with an
    // error message, and no managed exception is stored or logged.
    EXPECT_EQ(invocation.Invoke(), nullptr);
    EXPECT_EQ(invocation.exception, nullptr);
    EXPECT_TRUE(capture.Contains(FormatLogText(kTooManyParameters, "TakesEleven", 11, 10)));
    EXPECT_TRUE(recorder.Entries().empty());
}

TEST(Invocation, ABooleanResultIsReadFromTheBox)
{
    // False is the answer in three of the four rows: for a boxed false, for a result that is not a
    // boolean and for a call that threw. Only the exception slot separates the last from the
    // others.
    const struct
    {
        const char* method;
        int argument;
        bool result;
        bool threw;
    } cases[] = {
        {"IsPositive", 5, true, false},
        {"IsPositive", -5, false, false},
        {"Count", 0, false, false},  // an int, not a boolean
        {"ThrowInsteadOfAnswer", 0, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.argument));
        ScriptingInvocation invocation(Method("Target", c.method));
        // The other methods in the table take no parameters, so adding the argument for them would
        // leave a count that does not match.
        if (std::strcmp(c.method, "IsPositive") == 0)
            invocation.arguments.AddInt(c.argument);
        mono_test::ExceptionLogRecorder recorder;
        MonoObject* slot = nullptr;
        EXPECT_EQ(invocation.InvokeReturningBool(&slot), c.result);
        EXPECT_EQ(slot != nullptr, c.threw);
        EXPECT_EQ(recorder.Entries().size(), c.threw ? 1u : 0u);
    }
}

TEST(Invocation, MethodsAreFoundThroughTheMethodCache)
{
    MonoClass* calls = mono_test::GameClass("Fixture", "Calls");
    ScriptingInvocation byName("Fixture", "Calls", "Add");
    ScriptingInvocation byClass(calls, "Add");
    ASSERT_NE(byName.method, nullptr);
    // Pointer equality: lookup by names and lookup by class must end at the same cached record,
    // not at two equal ones.
    EXPECT_EQ(byName.method, byClass.method);
    byName.arguments.AddInt(2);
    byName.arguments.AddInt(40);
    MonoObject* sum = byName.InvokeChecked();
    // Has to stop the test on null, since unboxing reads straight from the object. The int comes
    // back boxed, and 2 + 40 gives 42.
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(*static_cast<int*>(mono_object_unbox(sum)), 42);

    // A failed lookup, of the method or of the class, leaves method null and does not throw. Check
    // then reports it as a null function.
    EXPECT_EQ(ScriptingInvocation("Fixture", "Calls", "NoSuchMethod").method, nullptr);
    EXPECT_EQ(ScriptingInvocation("Fixture", "NoSuchClass", "Add").method, nullptr);
}

TEST(Constructors, TheParameterlessConstructorOfTheClassRuns)
{
    // The value column is read only for rows that do not throw. NoDefaultConstructor expects 0
    // because nothing runs and the field keeps its zero, and having no such constructor is neither
    // logged nor an exception.
    const struct
    {
        const char* className;
        int value;
        const char* error;
        const char* thrown;
    } cases[] = {
        {"Constructed", 42, nullptr, nullptr},
        {"NoDefaultConstructor", 0, nullptr, nullptr},
        // The signature naming a type of an assembly that is not there is
        // reported; the walk goes on to the constructor.
        {"BadSignature", 7, "Error looking up signature for method BadSignature..ctor", nullptr},
        {"ConstructorThrows", 0, nullptr, "the constructor failed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.className);
        // Created before the capture starts, so that only messages from running the constructor
        // are counted.
        MonoObject* object = ScriptingNewObject(mono_test::BridgeClass(c.className));
        LogCapture capture;
        // Non-null at the start, so the rows without an exception prove that RunDefaultConstructor
        // clears the slot even when it finds no constructor to run.
        MonoObject* slot = reinterpret_cast<MonoObject*>(1);
        RunDefaultConstructor(object, &slot);
        if (c.thrown)
        {
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(ExceptionMessage(slot), c.thrown);
        }
        else
        {
            EXPECT_EQ(slot, nullptr);
            EXPECT_EQ(FieldInt(object, "value"), c.value);
        }
        if (c.error)
            EXPECT_EQ(capture.Count(c.error), 1);
        else
            EXPECT_TRUE(capture.Entries().empty());
    }

    mono_test::ExceptionLogRecorder recorder;
    // A null object is accepted and ignored: the single entry expected below comes from the second
    // call, and it has no context.
    RunDefaultConstructorLogged(nullptr);
    RunDefaultConstructorLogged(ScriptingNewObject(mono_test::BridgeClass("ConstructorThrows")));
    const auto entries = recorder.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "InvalidOperationException: the constructor failed");
    EXPECT_EQ(entries[0].context, 0);
}

TEST(ExceptionLogging, AnEntryCarriesBothTracesTheFileAndLineAndTheExceptionMode)
{
    // The trace is passed to the managed method as an argument, which makes the exception's stack
    // text known in advance and independent of where the fixture was built.
    const std::string trace = "Game.Update () (at Assets/Game.cs:12)\n";
    ScriptingInvocation invocation(Method("Target", "ThrowTraced"));
    invocation.object = NewTarget();
    invocation.contextInstanceID = 55;
    invocation.arguments.AddString("boom");
    invocation.arguments.AddString(trace.c_str());
    {
        mono_test::ExceptionLogRecorder recorder;
        invocation.Invoke();
        // Logs the same exception a second time, by hand. Invoke has already logged it with
        // context 55 and no prefix, so there are two entries that may differ only in message and
        // context (9 and "In Update: " here).
        LogScriptingException(invocation.exception, 9, "In Update: ");
        const auto entries = recorder.Entries();
        ASSERT_EQ(entries.size(), 2u);
        for (const auto& entry : entries)
        {
            // The raw text is the exception's trace, then the formatter's
            // own stack (empty: the engine called it); post-processing drops
            // the blank line.
            EXPECT_EQ(entry.stackTrace, trace + "\n");
            EXPECT_EQ(entry.strippedStackTrace, trace);
            // File and line are parsed out of the "(at Assets/Game.cs:12)" part of the trace.
            EXPECT_EQ(entry.file, "Assets/Game.cs");
            EXPECT_EQ(entry.line, 12);
            // Written as a number, so a change to the constant's value fails here; the first test
            // compares by name and would still pass.
            EXPECT_EQ(entry.mode, 0x20104);
            EXPECT_EQ(entry.errorNumber, 0);
            EXPECT_EQ(entry.identifier, 0);
        }
        EXPECT_EQ(entries[0].message, "TracedException: boom");
        EXPECT_EQ(entries[0].context, 55);
        EXPECT_EQ(entries[1].message, "In Update: TracedException: boom");
        EXPECT_EQ(entries[1].context, 9);
    }

    // The console form: the message, the trace below it, the file and line.
    LogCapture capture;
    LogScriptingException(invocation.exception, 0, "");
    // The trace ends in a newline of its own, so the expected text has an empty line after it,
    // then a line holding a single space, then the file and line.
    EXPECT_NE(capture.ConsoleText().find("TracedException: boom\n" + trace +
                                         "\n \n(Filename: Assets/Game.cs Line: 12)"),
              std::string::npos)
        << capture.ConsoleText();
}

TEST(ExceptionLogging, AFailingFormatterIsReported)
{
    // The exception's message cannot be read, so the formatter throws.
    ScriptingInvocation invocation(Method("Target", "ThrowUnreadable"));
    invocation.object = NewTarget();
    // Logging is off for the call, so that the formatter first meets this exception in
    // LogScriptingException below, under the recorder and the capture.
    invocation.logException = false;
    invocation.Invoke();
    ASSERT_NE(invocation.exception, nullptr);

    mono_test::ExceptionLogRecorder recorder;
    LogCapture capture;
    LogScriptingException(invocation.exception, 0, "");
    EXPECT_EQ(capture.Count(std::string(kExtractExceptionFailedPrefix) + "FormatException" +
                            kExtractExceptionFailedSuffix),
              1);
    // The exception still gets its entry when formatting fails, with empty message and traces, in
    // addition to the error that names the formatter's exception.
    const auto entries = recorder.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "");
    EXPECT_EQ(entries[0].strippedStackTrace, "");
    EXPECT_EQ(entries[0].stackTrace, "");
}
