// Requests for device access: the granted mask, the one pending request and
// its operation's references, and the dialog game object that lives while a
// request waits. The dialog script is a stand-in behaviour under the script
// behaviour's class id, found through a stand-in scripting bridge.
#include "Runtime/Player/UserAuthorizationManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
constexpr int kMonoBehaviourClassId = 114;
constexpr int kTransformClassId = 4;

/// Stands for the dialog script's behaviour until script behaviours exist.
class DialogBehaviour : public Behaviour
{
public:
    static constexpr int kClassId = kMonoBehaviourClassId;
    static constexpr const char* kClassName = "MonoBehaviour";
    explicit DialogBehaviour(int label) : Behaviour(label) {}
    int GetClassIdVirtual() const override { return kClassId; }

    Object* script = nullptr;

protected:
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

/// Knows one script, "UserAuthorizationDialog", and attaches it.
class DialogScripting : public ScriptingBridge
{
public:
    // Any other name, or a search before the script is set, gives null, which the caller sees as a
    // class that doesn't exist.
    Object* FindRuntimeScriptByClassName(const char* className) override
    {
        return std::strcmp(className, "UserAuthorizationDialog") == 0 ? script : nullptr;
    }
    int GetScriptTypeStatus(Object&) override { return 0; }
    void SetBehaviourScript(Vorna::Component& behaviour, Object* attached) override
    {
        // The cast holds because the fixture binds DialogBehaviour under the script behaviour's
        // class id, so a behaviour created for a script is one.
        static_cast<DialogBehaviour&>(behaviour).script = attached;
    }
    Object* script = nullptr;
};

// Counts how often a waiting coroutine was resumed and its data cleaned up; each must happen
// exactly once per request.
struct CoroutineProbe
{
    int resumed = 0;
    int cleanedUp = 0;
};

void Resume(Object*, void* userData)
{
    ++static_cast<CoroutineProbe*>(userData)->resumed;
}
void CleanUp(void* userData)
{
    ++static_cast<CoroutineProbe*>(userData)->cleanedUp;
}

class UserAuthorizationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        static const std::vector<ClassBinding> kBindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
            all.push_back(BindClass<DialogBehaviour>());
            return all;
        }();
        StartTestObjectModel(kBindings);
    }
    void TearDown() override
    {
        // The bridge is a member of this fixture and dies with the test, so it is uninstalled
        // first, before the object model that owns the script goes down.
        InstallScriptingBridge(nullptr);
        StopTestObjectModel();
    }

    /// Scripting that can attach the dialog script.
    void InstallDialogScript()
    {
        // Any object can play the script, as only its identity is compared later. A test that
        // skips this call runs without the dialog script.
        m_ScriptAsset = CreateGameObject("UserAuthorizationDialog", "Transform", nullptr);
        m_Scripting.script = m_ScriptAsset;
        InstallScriptingBridge(&m_Scripting);
    }

    static Vorna::GameObject* Dialog(const UserAuthorizationManager& manager)
    {
        // The dialog is looked up by id each time and not kept as a pointer, so one that was
        // destroyed gives null instead of a dangling address. Id 0 means there is no dialog.
        const int32_t id = manager.GetDialogInstanceId();
        return id ? dynamic_cast<Vorna::GameObject*>(FindLoadedObject(id)) : nullptr;
    }

    DialogScripting m_Scripting;
    Object* m_ScriptAsset = nullptr;
};

// --- Requests and replies ---

TEST_F(UserAuthorizationTest, AtStartEverythingIsGrantedAndNoRequestStarts)
{
    // The shared manager, unlike the local ones in the other tests. It starts with mask 3, and
    // since no request here stays pending, it is left as it was found.
    UserAuthorizationManager& manager = GetUserAuthorizationManager();
    LogCapture log;
    for (int mode : {0, 1, 2, 3})
    {
        SCOPED_TRACE(mode);
        // A mode counts as granted when all its bits are in the mask, so mode 0 is granted
        // whatever the mask.
        EXPECT_TRUE(manager.HasUserAuthorization(mode));
        AsyncOperation* operation = manager.RequestUserAuthorization(mode);
        ASSERT_NE(operation, nullptr);
        EXPECT_TRUE(operation->IsDone());
        // The operation is born done and never ran, so its progress stays at 0.
        EXPECT_EQ(operation->GetProgress(), 0.0f);
        EXPECT_EQ(operation->GetRetainCount(), 1) << "the manager keeps no reference";
        EXPECT_EQ(manager.GetAuthorizationRequestMode(), 0);
        // The one reference belongs to the caller, who has to release it even though nothing was
        // asked.
        operation->Release();
    }
    EXPECT_EQ(manager.GetGrantedMode(), 3);
    EXPECT_EQ(manager.GetAuthorizationDialog(), nullptr);
    EXPECT_EQ(manager.GetDialogInstanceId(), 0);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(UserAuthorizationTest, TheReplyGrantsOrNotAndEndsTheRequest)
{
    // A yes adds the bits of the mode to the mask and a no changes nothing: granted 2 with mode 1
    // gives 3 after a yes. Granted 1 with mode 3 still needs a request, since one bit is missing.
    const struct
    {
        int granted;
        int mode;
        bool reply;
        int grantedAfter;
    } kCases[] = {
        {0, 1, true, 1}, {0, 3, true, 3}, {1, 3, true, 3}, {2, 1, true, 3},
        {0, 3, false, 0}, {1, 2, false, 1}, {2, 3, false, 2},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "granted " << c.granted << " mode " << c.mode << " reply " << c.reply);
        UserAuthorizationManager manager(c.granted);
        EXPECT_FALSE(manager.HasUserAuthorization(c.mode));
        AsyncOperation* operation = manager.RequestUserAuthorization(c.mode);
        CoroutineProbe probe;
        operation->SetCoroutineCallback(&Resume, nullptr, &probe, &CleanUp);
        EXPECT_FALSE(operation->IsDone());
        // One reference for the caller and one for the manager, which needs the operation until
        // the reply.
        EXPECT_EQ(operation->GetRetainCount(), 2);
        EXPECT_EQ(manager.GetAuthorizationRequestMode(), c.mode);

        manager.ReplyToUserAuthorizationRequest(c.reply);
        EXPECT_EQ(manager.GetAuthorizationRequestMode(), 0);
        EXPECT_EQ(manager.GetGrantedMode(), c.grantedAfter);
        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(probe.resumed, 1) << "a waiting coroutine goes on";
        EXPECT_EQ(probe.cleanedUp, 1);
        EXPECT_EQ(operation->GetRetainCount(), 1) << "the manager let its reference go";
        operation->Release();
    }
}

TEST_F(UserAuthorizationTest, ASecondRequestWhileOneWaitsIsRefusedOnce)
{
    UserAuthorizationManager manager(0);
    AsyncOperation* first = manager.RequestUserAuthorization(1);
    LogCapture log;
    // Even a mode already granted is refused while a request waits.
    for (int mode : {2, 0})
    {
        SCOPED_TRACE(mode);
        log.Clear();
        AsyncOperation* second = manager.RequestUserAuthorization(mode);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, "A RequestUserAuthorization is already pending.");
        EXPECT_EQ(entries[0].type, LogType_Error);
        EXPECT_TRUE(second->IsDone());
        // The refused operation is already done and belongs to the caller alone, while the first
        // request keeps its mode and both references.
        EXPECT_EQ(second->GetRetainCount(), 1);
        second->Release();
        EXPECT_FALSE(first->IsDone());
        EXPECT_EQ(first->GetRetainCount(), 2);
        EXPECT_EQ(manager.GetAuthorizationRequestMode(), 1);
    }
    // The reply drops the manager's reference, so the release after it is the last and frees the
    // operation.
    manager.ReplyToUserAuthorizationRequest(true);
    first->Release();
}

TEST_F(UserAuthorizationTest, AnOperationDroppedBeforeTheReplyLivesOnUntilIt)
{
    UserAuthorizationManager manager(0);
    AsyncOperation* operation = manager.RequestUserAuthorization(2);
    CoroutineProbe probe;
    operation->SetCoroutineCallback(&Resume, nullptr, &probe, &CleanUp);
    operation->Release();  // the script's reference
    // Still alive (the sanitizer would report a use after free otherwise).
    EXPECT_EQ(operation->GetRetainCount(), 1);
    EXPECT_FALSE(operation->IsDone());
    // The reply completes it and releases the last reference (the leak
    // checker would report it otherwise).
    manager.ReplyToUserAuthorizationRequest(true);
    // From here only the probe and the manager may be read, because the reply has freed the
    // operation.
    EXPECT_EQ(probe.resumed, 1);
    EXPECT_EQ(manager.GetGrantedMode(), 2);
}

TEST_F(UserAuthorizationTest, AReplyWithoutARequestOnlyClearsTheMode)
{
    UserAuthorizationManager manager(1);
    // The mode of no request is 0, so even a yes adds no bits and the mask stays 1.
    manager.ReplyToUserAuthorizationRequest(true);
    EXPECT_EQ(manager.GetGrantedMode(), 1);
    EXPECT_EQ(manager.GetAuthorizationRequestMode(), 0);
    // And the next request starts normally.
    AsyncOperation* operation = manager.RequestUserAuthorization(2);
    EXPECT_FALSE(operation->IsDone());
    manager.ReplyToUserAuthorizationRequest(false);
    operation->Release();
}

TEST_F(UserAuthorizationTest, AnAnsweredOperationStaysDoneWhileALaterRequestWaits)
{
    UserAuthorizationManager manager(0);
    AsyncOperation* first = manager.RequestUserAuthorization(1);
    manager.ReplyToUserAuthorizationRequest(false);
    // A refusal is not remembered: the same mode can be asked for again and starts a new request
    // with its own operation.
    AsyncOperation* second = manager.RequestUserAuthorization(1);
    EXPECT_TRUE(first->IsDone());
    EXPECT_FALSE(second->IsDone());
    // This reply reaches only the second operation, as the manager let go of the first one when it
    // was answered.
    manager.ReplyToUserAuthorizationRequest(true);
    EXPECT_TRUE(second->IsDone());
    first->Release();
    second->Release();
}

// Destroying a manager with a request pending drops its reference, and the operation then counts
// as done although no reply came, so nothing goes on waiting for it.
TEST_F(UserAuthorizationTest, AnOperationOutlivingItsManagerIsDone)
{
    AsyncOperation* operation = nullptr;
    {
        UserAuthorizationManager manager(0);
        operation = manager.RequestUserAuthorization(3);
    }
    EXPECT_EQ(operation->GetRetainCount(), 1);
    // The manager no longer exists here, so the operation has to answer without it.
    EXPECT_TRUE(operation->IsDone());
    operation->Release();
}

// --- The dialog game object ---

TEST_F(UserAuthorizationTest, TheDialogLivesFromTheFirstQueryAfterARequestToTheFirstAfterTheReply)
{
    InstallDialogScript();
    UserAuthorizationManager manager(0);
    EXPECT_EQ(manager.GetAuthorizationDialog(), nullptr) << "nothing is asked";
    EXPECT_EQ(manager.GetDialogInstanceId(), 0);

    AsyncOperation* operation = manager.RequestUserAuthorization(1);
    EXPECT_EQ(manager.GetDialogInstanceId(), 0) << "made by the GUI's query, not by the request";
    Vorna::Component* behaviour = manager.GetAuthorizationDialog();
    ASSERT_NE(behaviour, nullptr);
    Vorna::GameObject* dialog = Dialog(manager);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->GetName(), "");
    EXPECT_EQ(dialog->GetHideFlags(), 1);
    EXPECT_TRUE(dialog->IsActive());
    // The transform comes first and the script behaviour second, and the query returns that
    // behaviour, not the game object.
    ASSERT_EQ(dialog->GetComponentCount(), 2);
    EXPECT_EQ(dialog->GetComponentClassIdAt(0), kTransformClassId);
    EXPECT_EQ(dialog->GetComponentClassIdAt(1), kMonoBehaviourClassId);
    EXPECT_EQ(behaviour, dialog->GetComponentAt(1));
    EXPECT_EQ(static_cast<DialogBehaviour*>(behaviour)->script, m_ScriptAsset);

    // Every later event of the request reaches the same dialog.
    const int32_t firstId = dialog->GetInstanceId();
    EXPECT_EQ(manager.GetAuthorizationDialog(), behaviour);
    EXPECT_EQ(manager.GetDialogInstanceId(), firstId);

    // Destroyed while the request waits: the next event makes a new one.
    DestroyObjectHighLevel(dialog);
    // The manager must notice that its dialog is gone and build another under a new id, because
    // the request is still unanswered.
    Vorna::Component* again = manager.GetAuthorizationDialog();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(manager.GetDialogInstanceId(), firstId);
    ASSERT_NE(Dialog(manager), nullptr);
    EXPECT_EQ(Dialog(manager)->GetHideFlags(), 1);

    const int32_t secondId = manager.GetDialogInstanceId();
    manager.ReplyToUserAuthorizationRequest(true);
    EXPECT_NE(FindLoadedObject(secondId), nullptr) << "it goes at the next event, not at the reply";
    // This query finds a dialog without a request, so it destroys the dialog and returns null. The
    // repeat below shows that a query with nothing left to destroy is harmless.
    EXPECT_EQ(manager.GetAuthorizationDialog(), nullptr);
    EXPECT_EQ(FindLoadedObject(secondId), nullptr);
    EXPECT_EQ(manager.GetAuthorizationDialog(), nullptr);
    operation->Release();
}

TEST_F(UserAuthorizationTest, WithoutTheDialogScriptTheAddIsLoggedOncePerDialog)
{
    UserAuthorizationManager manager(0);
    AsyncOperation* operation = manager.RequestUserAuthorization(2);
    LogCapture log;
    EXPECT_EQ(manager.GetAuthorizationDialog(), nullptr);
    // The first query made the game object but could not add the script. The second finds that
    // object still there and does not try again, which keeps the log to one message.
    EXPECT_EQ(manager.GetAuthorizationDialog(), nullptr);
    EXPECT_EQ(log.Count("Can't add component because class 'UserAuthorizationDialog' doesn't exist!"), 1);
    Vorna::GameObject* dialog = Dialog(manager);
    ASSERT_NE(dialog, nullptr);
    // The dialog stays without its behaviour, holding just the transform, which is why the queries
    // return null although Dialog finds an object.
    ASSERT_EQ(dialog->GetComponentCount(), 1);
    EXPECT_EQ(dialog->GetComponentClassIdAt(0), kTransformClassId);

    const int32_t id = dialog->GetInstanceId();
    manager.ReplyToUserAuthorizationRequest(false);
    // A dialog without its script is destroyed in the same way, by the first query after the
    // reply.
    EXPECT_EQ(manager.GetAuthorizationDialog(), nullptr);
    EXPECT_EQ(FindLoadedObject(id), nullptr);
    operation->Release();
}
}  // namespace
