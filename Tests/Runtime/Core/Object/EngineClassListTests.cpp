#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"

namespace
{
/// A library's own time manager, bound for the id of the core's shell.
class OwnTimeManager : public GlobalGameManager
{
public:
    // Takes id and name from the shell, so that both bindings compete for the same class.
    static constexpr int kClassId = TimeManagerStandIn::kClassId;
    static constexpr const char* kClassName = TimeManagerStandIn::kClassName;
    explicit OwnTimeManager(int label) : GlobalGameManager(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
};

/// A second library binding the same id again.
class OtherTimeManager : public OwnTimeManager
{
public:
    explicit OtherTimeManager(int label) : OwnTimeManager(label) {}
};

class EngineClassBindings : public ObjectModelTest
{
protected:
    /// A fresh registry with the core's bindings and the extra ones (in
    /// front or behind); answers what RegisterAllClasses answered.
    bool Register(const std::vector<ClassBinding>& extra, bool extraFirst)
    {
        // Extra bindings go before or after the core's, which lets a test show whether position in
        // the list matters.
        m_Bindings = extraFirst ? extra : std::vector<ClassBinding>();
        m_Bindings.insert(m_Bindings.end(), GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        if (!extraFirst)
            m_Bindings.insert(m_Bindings.end(), extra.begin(), extra.end());
        // Registered objects are destroyed while the tables still exist, and only then are the
        // tables rebuilt for the new bindings.
        DestroyAllRegisteredObjects();
        DestroyObjectRegistryTables();
        CreateObjectRegistryTables();
        // The answer is kept while initialization carries on, so that a test can still inspect the
        // registry after a refused binding.
        const bool sound = RegisterAllClasses(m_Bindings);
        InitializeAllClasses();
        CallClassInitializers();
        return sound;
    }
    static Object* Make(int classId) { return CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault); }

    std::vector<ClassBinding> m_Bindings;
};

TEST_F(EngineClassBindings, AManagerShellIsCreatableUntilALibraryBindsItsOwnClass)
{
    LogContextRecorder log;
    ASSERT_TRUE(Register({}, false));
    EXPECT_NE(dynamic_cast<TimeManagerStandIn*>(Make(TimeManagerStandIn::kClassId)), nullptr);

    // Wherever the library's binding stands, it replaces the shell quietly.
    for (bool first : {true, false})
    {
        SCOPED_TRACE(first ? "bound before the core" : "bound after the core");
        EXPECT_TRUE(Register({BindClass<OwnTimeManager>()}, first));
        Object* made = Make(TimeManagerStandIn::kClassId);
        EXPECT_NE(dynamic_cast<OwnTimeManager*>(made), nullptr);
        EXPECT_EQ(ClassIdToRtti(TimeManagerStandIn::kClassId)->instanceSize, int(sizeof(OwnTimeManager)));
    }
    // Covers all three registrations above: the recorder was created before the first one.
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(EngineClassBindings, ASecondBindingOfAClassIdIsAnErrorNamingBoth)
{
    struct Case
    {
        const char* name;
        std::vector<ClassBinding> extra;
        int classId;
        const char* firstName;
        const char* secondName;
    };
    // The class inherits kClassName from OwnTimeManager, so both bindings would be called
    // "TimeManager". A different name lets the expected message tell the first from the second.
    ClassBinding misnamed = BindClass<OtherTimeManager>();
    misnamed.name = "OtherTimeManager";
    const Case cases[] = {
        {"two libraries bind one manager", {BindClass<OwnTimeManager>(), misnamed}, 5, "TimeManager",
         "OtherTimeManager"},
        {"a core class bound again", {BindClass<EditorExtension>()}, 18, "EditorExtension", "EditorExtension"},
        {"two stand-ins", {BindStandInClass<AudioManagerStandIn>()}, 11, "AudioManager", "AudioManager"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogContextRecorder log;
        EXPECT_FALSE(Register(c.extra, false));
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, FormatLogText(kClassIdBoundTwice, c.classId, c.firstName, c.secondName));
        ASSERT_NE(ClassIdToRtti(c.classId), nullptr) << "the first binding is kept";
        // In the first case the core's shell gives way to OwnTimeManager, and the misnamed binding
        // behind it is refused. The recorded size must therefore be that of the first extra entry,
        // not the second.
        EXPECT_EQ(ClassIdToRtti(c.classId)->instanceSize, c.extra.front().instanceSize);
    }
}
}  // namespace
