/*
 * Runs one web request over the shell's table of connection functions. The constructor starts the
 * connection; its callbacks then record the response, progress, error and completion, while the
 * queries read the received bytes straight from the connection instead of keeping a copy.
 * Progress, failure and normal completion all pass through Feed, which hands the bytes to the base
 * class's web stream until the stream has been told that the download is complete. Each entry of
 * the shell's table is tested before it is called, so a missing one gives an empty answer.
 */
#include "Runtime/Platform/PlatformWWW.h"

#include "Runtime/Platform/PlatformMessages.h"

iPhoneWWW::iPhoneWWW(const char* url, const uint8_t* postData, int postLength, const WWWHeaders& headers, bool cached,
                     uint32_t cacheVersion, uint32_t expectedCRC)
    : WWW(cached, cacheVersion, expectedCRC)
{
    StartConnection(url, postData, postLength, headers);
}

iPhoneWWW::~iPhoneWWW()
{
    if (m_Connection)
    {
        if (auto destroy = GetShellWWWConnections().destroy)
            destroy(m_Connection);
        m_Connection = nullptr;
    }
}

void iPhoneWWW::StartConnection(const char* url, const uint8_t* postData, int postLength, const WWWHeaders& headers)
{
    // Taken before the connection starts, because OnProgress measures its estimate of the
    // remaining time from here.
    m_StartTime = GetWWWServices().GetTimeSinceStartup();
    const ShellWWWConnections& connections = GetShellWWWConnections();
    // A zero-length body has nothing to post: it goes out as a GET.
    if (postData && postLength > 0)
    {
        if (connections.startPost)
            m_Connection = connections.startPost(this, headers, url ? url : "", postData, postLength);
    }
    else if (connections.startGet)
        m_Connection = connections.startGet(this, headers, url ? url : "");
    // A null handle means the start function is missing or refused; marking the request done at
    // once lets waits on it end with an error.
    if (!m_Connection)
    {
        m_Done = true;
        m_Error = kWWWNoShellConnection;
    }
}

const uint8_t* iPhoneWWW::GetData()
{
    return GetPartialData();
}

const uint8_t* iPhoneWWW::GetPartialData() const
{
    auto getData = GetShellWWWConnections().getData;
    // Null without a connection, the same case in which GetPartialSize answers 0.
    return m_Connection && getData ? getData(m_Connection) : nullptr;
}

size_t iPhoneWWW::GetSize()
{
    return GetPartialSize();
}

size_t iPhoneWWW::GetPartialSize() const
{
    auto getDataLength = GetShellWWWConnections().getDataLength;
    return m_Connection && getDataLength ? getDataLength(m_Connection) : 0;
}

double iPhoneWWW::GetETA() const
{
    return m_Done ? 0.0 : m_EstimatedTimeRemaining;
}

void iPhoneWWW::Cancel()
{
    // The handle is kept after an abort: the bytes stay readable through it and the destructor
    // still has to destroy it.
    if (m_Done || !m_Connection)
        return;
    if (auto shouldAbort = GetShellWWWConnections().shouldAbort)
        shouldAbort(m_Connection);
}

float iPhoneWWW::GetProgress() const
{
    // The length is 0 until OnResponse announces one, and stays 0 if the response gives none. With
    // 200 bytes announced and 50 received the result is 0.25.
    if (m_ExpectedLength == 0)
        return 0.0f;
    // More than 1 when the server sends more than it announced.
    return float(GetPartialSize()) / float(m_ExpectedLength);
}

float iPhoneWWW::GetUploadProgress() const
{
    // A response counts as a completed upload, whatever fraction was last reported.
    return m_ResponseReceived ? 1.0f : float(m_UploadProgress);
}

const char* iPhoneWWW::GetError()
{
    return m_Error.empty() ? nullptr : m_Error.c_str();
}

std::string iPhoneWWW::GetUrl() const
{
    auto getURL = GetShellWWWConnections().getURL;
    const char* url = m_Connection && getURL ? getURL(m_Connection) : nullptr;
    return url ? url : "";
}

void iPhoneWWW::FinishWebStream()
{
    WebStream* stream = GetWebStream();
    if (!stream)
        return;
    // Completing at once: whatever arrived is all the stream will get.
    Feed(true);
    stream->WaitAndUpdate();
}

size_t iPhoneWWW::GetExpectedSize() const
{
    return m_ExpectedLength != 0 ? m_ExpectedLength : WWW::GetExpectedSize();
}

void iPhoneWWW::Feed(bool last)
{
    if (m_WebStreamCompleted)
        return;
    // Nothing arrived yet: nothing to decide on (and no bytes to point at).
    if (!GetWebStream() && GetPartialSize() == 0)
        return;
    FeedWebStream(last);
    // The stream is looked up again because FeedWebStream may have just created it. The flag makes
    // a later final call do nothing, as when OnFinished follows FinishWebStream.
    if (last && GetWebStream())
        m_WebStreamCompleted = true;
}

// --- The connection's callbacks ---

void iPhoneWWW::OnResponse(int, uint32_t expectedLength, const char* headerText)
{
    m_ResponseReceived = true;
    m_ExpectedLength = expectedLength;
    if (headerText)
        m_ResponseHeaders = headerText;
}

void iPhoneWWW::OnHTTPError(int status, const std::string& statusText)
{
    // Status 404 with the text "Not Found" reads "404: Not Found". Unlike OnFailure, this feeds
    // nothing to the web stream.
    m_Done = true;
    m_Error = std::to_string(status) + kWWWHTTPErrorSeparator + statusText;
}

void iPhoneWWW::OnProgress(uint32_t bytesReceived, uint32_t expectedLength)
{
    m_EstimatedTimeRemaining = CalculateEta(bytesReceived, expectedLength, m_StartTime);
    Feed(false);
}

void iPhoneWWW::SetUploadProgress(int64_t bytesWritten, int64_t bytesExpected)
{
    // A total of 0 or less would give no usable fraction, so the last one stays; 256 of 1024 bytes
    // gives 0.25.
    if (bytesExpected > 0)
        m_UploadProgress = float(bytesWritten) / float(bytesExpected);
}

void iPhoneWWW::OnFailure(const char* errorText)
{
    // Set before Feed, so that code reached from there already sees a finished request.
    m_Done = true;
    m_Error = errorText ? errorText : "";
    Feed(true);
}

void iPhoneWWW::OnFinished()
{
    m_Done = true;
    Feed(true);
}

WWW* CreatePlatformWWW(const char* url, const uint8_t* postData, int postLength, const WWWHeaders& headers,
                       bool cached, uint32_t cacheVersion, uint32_t expectedCRC)
{
    return new iPhoneWWW(url, postData, postLength, headers, cached, cacheVersion, expectedCRC);
}
