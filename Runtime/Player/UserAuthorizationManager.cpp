/*
 * Runs one permission request at a time, from a script's call to the user's answer.
 * RequestUserAuthorization records the mode and hands out an operation; GetAuthorizationDialog,
 * polled in between, makes or removes the dialog going by m_Requested alone;
 * ReplyToUserAuthorizationRequest clears that mode and completes the operation, which lets a
 * waiting coroutine go on.
 */
#include "Runtime/Player/UserAuthorizationManager.h"

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Scene/DestroyObject.h"

namespace
{
constexpr int kMonoBehaviourClassId = 114;
// Hidden from the scene's listings.
constexpr int kDialogHideFlags = 1;

Vorna::GameObject* FindDialog(int32_t instanceId)
{
    if (instanceId == 0)
        return nullptr;
    return dynamic_cast<Vorna::GameObject*>(FindLoadedObject(instanceId));
}
}  // namespace

UserAuthorizationManager::UserAuthorizationManager(int granted) : m_Granted(granted) {}

UserAuthorizationManager::~UserAuthorizationManager()
{
    if (m_PendingOperation)
    {
        // A script may still hold the operation; once marked, it reads as done instead of pending
        // forever.
        m_PendingOperation->MarkAnswered();
        m_PendingOperation->Release();
    }
}

AsyncOperation* UserAuthorizationManager::RequestUserAuthorization(int mode)
{
    if (m_PendingOperation)
    {
        LogError(kUserAuthorizationAlreadyPending);
        return new UserAuthorizationManagerErrorOperation();
    }
    if (HasUserAuthorization(mode))
        return new UserAuthorizationManagerErrorOperation();

    // Kept whole, granted bits included: with 1 granted and 3 asked for, a yes ORs in 3 and leaves
    // 3.
    m_Requested = mode;
    m_PendingOperation = new UserAuthorizationManagerOperation();
    // The caller's reference and the manager's: a script that drops its
    // operation before the answer must not destroy it under the manager.
    m_PendingOperation->Retain();
    return m_PendingOperation;
}

void UserAuthorizationManager::ReplyToUserAuthorizationRequest(bool granted)
{
    if (granted)
        m_Granted |= m_Requested;
    m_Requested = 0;
    if (UserAuthorizationManagerOperation* operation = m_PendingOperation)
    {
        // Cleared first: a resumed coroutine may ask again at once.
        m_PendingOperation = nullptr;
        // Marked before the coroutine resumes, so that it finds IsDone true; the reference goes
        // last, as the operation must outlive the call.
        operation->MarkAnswered();
        operation->InvokeCoroutine();
        operation->Release();
    }
}

Vorna::Component* UserAuthorizationManager::GetAuthorizationDialog()
{
    // Looked up by id each time, so a dialog that is no longer loaded gives null and is made anew
    // while a request waits.
    Vorna::GameObject* dialog = FindDialog(m_DialogId);
    if (m_Requested == 0)
    {
        if (dialog)
            DestroyObjectHighLevel(dialog);
        return nullptr;
    }

    if (!dialog)
    {
        dialog = CreateGameObjectWithHideFlags("", 1, kDialogHideFlags, "Transform", kUserAuthorizationDialogClassName,
                                               nullptr);
        m_DialogId = dialog ? dialog->GetInstanceId() : 0;
        if (!dialog)
            return nullptr;
    }

    // The object is made with a Transform as well, so the script is picked out by class id.
    for (int i = 0; i < dialog->GetComponentCount(); ++i)
        if (dialog->GetComponentClassIdAt(i) == kMonoBehaviourClassId)
            return dialog->GetComponentAt(i);
    return nullptr;
}

UserAuthorizationManager& GetUserAuthorizationManager()
{
    static UserAuthorizationManager manager;
    return manager;
}
