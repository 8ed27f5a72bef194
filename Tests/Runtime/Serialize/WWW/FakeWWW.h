#pragma once
// A platform request that a test drives: the test appends the downloaded
// bytes and sets the done flag, and the request checks that its partial data
// are read only while locked. Destructions are counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/Object/Object.h"
#include "Runtime/Serialize/WWW/WWW.h"

class FakeWWW : public WWW
{
public:
    explicit FakeWWW(std::string url = "http://example.invalid/level.data", bool cached = false,
                     uint32_t cacheVersion = 0, uint32_t expectedCRC = 0)
        : WWW(cached, cacheVersion, expectedCRC), m_Url(std::move(url))
    {
    }
    ~FakeWWW() override { s_Destroyed.fetch_add(1); }

    /// Appends downloaded bytes and feeds the web stream as a platform does.
    void Receive(const uint8_t* bytes, size_t length, bool last)
    {
        m_Data.insert(m_Data.end(), bytes, bytes + length);
        if (last)
            m_Done = true;
        FeedWebStream(last);
    }
    void Receive(const std::string& text, bool last)
    {
        Receive(reinterpret_cast<const uint8_t*>(text.data()), text.size(), last);
    }

    const uint8_t* GetData() override { return m_Data.data(); }
    const uint8_t* GetPartialData() const override
    {
        EXPECT_GT(m_LockDepth, 0) << "partial data read without the lock";
        return m_Data.data();
    }
    size_t GetSize() override { return m_Data.size(); }
    size_t GetPartialSize() const override
    {
        EXPECT_GT(m_LockDepth, 0) << "partial size read without the lock";
        return m_Data.size();
    }
    double GetETA() const override { return 0.0; }
    void LockPartialData() override
    {
        ++m_LockDepth;
        ++m_LockCount;
    }
    void UnlockPartialData() override { --m_LockDepth; }
    void Cancel() override {}
    float GetProgress() const override { return m_Done ? 1.0f : 0.0f; }
    float GetUploadProgress() const override { return 1.0f; }
    const char* GetError() override { return nullptr; }
    std::string GetUrl() const override { return m_Url; }
    bool IsDownloadDone() const override { return m_Done; }
    void FinishWebStream() override
    {
        if (WebStream* stream = GetWebStream())
            stream->WaitAndUpdate();
    }
    bool IsDone() const override { return m_Done; }

    void SetDone(bool done) { m_Done = done; }
    int LockDepth() const { return m_LockDepth; }
    int LockCount() const { return m_LockCount; }

    static std::atomic<int> s_Destroyed;

private:
    std::string m_Url;
    std::vector<uint8_t> m_Data;
    bool m_Done = false;
    int m_LockDepth = 0;
    int m_LockCount = 0;
};

/// Stand-in services: a clock the test sets, and a delayed-call queue that
/// records what was queued and runs it only when the test says so.
class FakeWWWServices : public WWWServices
{
public:
    struct Call
    {
        WWWDelayedFunction callback;
        Object* target;
        float delaySeconds;
        void* userData;
        float repeatRateSeconds;
        WWWDelayedCleanupFunction cleanup;
        int mode;
    };

    FakeWWWServices() { SetWWWServices(this); }
    ~FakeWWWServices() override
    {
        // Calls still queued are dropped, as the queue's end does.
        for (const Call& call : m_Calls)
            if (call.cleanup)
                call.cleanup(call.userData);
        SetWWWServices(nullptr);
    }

    double GetTimeSinceStartup() override { return m_Now; }
    bool CallDelayed(WWWDelayedFunction callback, Object* target, float delaySeconds, void* userData,
                     float repeatRateSeconds, WWWDelayedCleanupFunction cleanup, int mode) override
    {
        m_Calls.push_back({callback, target, delaySeconds, userData, repeatRateSeconds, cleanup, mode});
        return true;
    }
    void CancelCallDelayed(int32_t targetInstanceId, WWWDelayedFunction callback, WWWDelayedPredicate predicate,
                           void* argument) override
    {
        ++m_Cancels;
        for (size_t i = 0; i < m_Calls.size();)
        {
            Call call = m_Calls[i];
            const int32_t id = call.target ? call.target->GetInstanceId() : 0;
            if (id == targetInstanceId && call.callback == callback && (!predicate || predicate(call.userData, argument)))
            {
                m_Calls.erase(m_Calls.begin() + std::ptrdiff_t(i));
                if (call.cleanup)
                    call.cleanup(call.userData);
            }
            else
                ++i;
        }
    }

    /// One pass: every queued call runs once.
    void RunPass()
    {
        const std::vector<Call> calls = m_Calls;
        for (const Call& call : calls)
            call.callback(call.target, call.userData);
    }

    double m_Now = 0.0;
    std::vector<Call> m_Calls;
    int m_Cancels = 0;
};
