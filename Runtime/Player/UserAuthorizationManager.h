#pragma once
// UserAuthorizationManager: which kinds of device access (bits 1 and 2 of
// the scripts' UserAuthorization, a mode is a mask of them) the user has
// granted, and the one request at a time that asks for more.
//
// While a request waits for its answer, a hidden game object carrying the
// script "UserAuthorizationDialog" exists: the immediate-mode GUI asks
// GetAuthorizationDialog before it dispatches each event and, when it gets
// a behaviour back, sends the event to that dialog alone. The dialog
// answers through ReplyToUserAuthorizationRequest. The dialog object is
// made and destroyed from that query, so it lives from the first GUI event
// after a request to the first GUI event after the reply.
//
// Not an engine object and not serialized; one instance for the process.
// Main thread only.
#include <cstdint>

#include "Runtime/Player/AsyncOperation.h"

namespace Vorna
{
class Component;
}

class UserAuthorizationManager
{
public:
    /// Both kinds of access start granted.
    static constexpr int kAllGranted = 3;

    /// Tests make managers of their own with less granted; the process's
    /// manager is GetUserAuthorizationManager's.
    explicit UserAuthorizationManager(int granted = kAllGranted);
    /// Drops the reference to a pending operation; leaves the dialog object
    /// to the object registry.
    ~UserAuthorizationManager();
    UserAuthorizationManager(const UserAuthorizationManager&) = delete;
    UserAuthorizationManager& operator=(const UserAuthorizationManager&) = delete;

    /// Starts a request for the kinds of mode not yet granted. The caller
    /// owns the one reference of the answer. An operation that is already
    /// done comes back when everything asked for is granted (mode 0
    /// included) and, with a logged error, while another request waits.
    AsyncOperation* RequestUserAuthorization(int mode);
    /// True when every bit of mode is granted.
    bool HasUserAuthorization(int mode) const { return (mode & m_Granted) == mode; }
    /// The mode of the request that waits; 0 for none.
    int GetAuthorizationRequestMode() const { return m_Requested; }
    /// The user's answer: granted adds the requested kinds. The request is
    /// over either way; its operation completes and the manager lets it go.
    void ReplyToUserAuthorizationRequest(bool granted);
    /// The dialog's script behaviour while a request waits (making the
    /// dialog game object when there is none); null otherwise, after
    /// destroying a dialog object left from the last request. Null too when
    /// the dialog script cannot be attached.
    Vorna::Component* GetAuthorizationDialog();

    int GetGrantedMode() const { return m_Granted; }
    /// Replaces the granted kinds before any request: a host whose user has
    /// not granted everything when the application starts (the managed
    /// tests' child runs start with nothing granted).
    void SetGrantedMode(int granted) { m_Granted = granted; }
    /// The dialog game object's instance id; 0 before one was made.
    int32_t GetDialogInstanceId() const { return m_DialogId; }

    /// Done once its request was answered. It keeps its own flag rather
    /// than reading the manager's request mode, so that it stays done while
    /// a later request waits, and outlives the manager safely.
    class UserAuthorizationManagerOperation : public AsyncOperation
    {
    public:
        bool IsDone() override { return m_Answered; }
        float GetProgress() override { return 0.0f; }
        void MarkAnswered() { m_Answered = true; }

    private:
        bool m_Answered = false;
    };

    /// Always done: no request was started.
    class UserAuthorizationManagerErrorOperation : public AsyncOperation
    {
    public:
        bool IsDone() override { return true; }
        float GetProgress() override { return 0.0f; }
    };

private:
    int32_t m_Granted;
    int32_t m_Requested = 0;
    UserAuthorizationManagerOperation* m_PendingOperation = nullptr;  // holds one reference
    int32_t m_DialogId = 0;
};

/// The process's manager.
UserAuthorizationManager& GetUserAuthorizationManager();
