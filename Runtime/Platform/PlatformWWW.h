#pragma once
// iPhoneWWW: the platform's web request. It starts one of the shell's HTTP
// connections, answers the base class's queries from it, and feeds what
// arrives to the base's web-stream decision, so that a container download
// decodes while it arrives. Every connection callback runs on the main
// thread, so the partial-data lock is empty.
//
// A request that is cancelled before its connection ends never becomes
// done: the connection stops quietly. The base's Abort marks it, so that the
// waits on it end all the same.
#include <cstdint>
#include <string>

#include "Runtime/Platform/ShellWWWConnections.h"
#include "Runtime/Serialize/WWW/WWW.h"

class iPhoneWWW final : public WWW, public WWWConnectionClient
{
public:
    /// Starts at once: a POST when postData is given with a positive length,
    /// else a GET. The body is not kept.
    iPhoneWWW(const char* url, const uint8_t* postData, int postLength, const WWWHeaders& headers, bool cached,
              uint32_t cacheVersion, uint32_t expectedCRC);

    // --- WWW ---
    const uint8_t* GetData() override;
    const uint8_t* GetPartialData() const override;
    size_t GetSize() override;
    size_t GetPartialSize() const override;
    double GetETA() const override;
    void LockPartialData() override {}
    void UnlockPartialData() override {}
    void Cancel() override;
    float GetProgress() const override;
    float GetUploadProgress() const override;
    const char* GetError() override;
    std::string GetUrl() const override;
    bool IsDownloadDone() const override { return m_Done; }
    void FinishWebStream() override;
    bool IsDone() const override { return m_Done; }
    size_t GetExpectedSize() const override;

    // --- The shell connection's callbacks ---
    void OnResponse(int status, uint32_t expectedLength, const char* headerText) override;
    void OnHTTPError(int status, const std::string& statusText) override;
    void OnProgress(uint32_t bytesReceived, uint32_t expectedLength) override;
    void SetUploadProgress(int64_t bytesWritten, int64_t bytesExpected) override;
    void OnFailure(const char* errorText) override;
    void OnFinished() override;

    bool IsResponseReceived() const { return m_ResponseReceived; }
    double GetStartTime() const { return m_StartTime; }
    WWWConnectionHandle GetConnection() const { return m_Connection; }

private:
    ~iPhoneWWW() override;
    void StartConnection(const char* url, const uint8_t* postData, int postLength, const WWWHeaders& headers);
    void Feed(bool last);

    WWWConnectionHandle m_Connection = nullptr;
    std::string m_Error;
    double m_StartTime = 0;
    double m_EstimatedTimeRemaining = 0;
    double m_UploadProgress = 0;
    uint32_t m_ExpectedLength = 0;
    bool m_Done = false;
    bool m_ResponseReceived = false;
    // Once the stream was told the download is complete it takes no more.
    bool m_WebStreamCompleted = false;
};

/// The engine's way to make a web request (scripts, the statistics report).
WWW* CreatePlatformWWW(const char* url, const uint8_t* postData, int postLength, const WWWHeaders& headers,
                       bool cached, uint32_t cacheVersion, uint32_t expectedCRC);
