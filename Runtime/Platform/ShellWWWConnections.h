#pragma once
// The shell's HTTP connections as the engine's web request reaches them. The
// shell sits above the engine, so it installs its connection functions here
// at start-up; the request only ever holds the opaque handle a start
// function returned, and the shell's connection reports back through the
// WWWConnectionClient it was started with, on the main thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

/// Request header fields, name to value.
using WWWHeaders = std::map<std::string, std::string>;

/// What a connection reports to the request that started it (main thread).
class WWWConnectionClient
{
public:
    virtual ~WWWConnectionClient() = default;
    /// Every response: its status, the expected body length (0 when none was
    /// stated) and the header text, or null when the response was no HTTP
    /// response. Comes after OnHTTPError when that applies.
    virtual void OnResponse(int status, uint32_t expectedLength, const char* headerText) = 0;
    /// A status outside 200 to 299 and its description; the connection is
    /// cancelled.
    virtual void OnHTTPError(int status, const std::string& statusText) = 0;
    virtual void OnProgress(uint32_t bytesReceived, uint32_t expectedLength) = 0;
    virtual void SetUploadProgress(int64_t bytesWritten, int64_t bytesExpected) = 0;
    virtual void OnFailure(const char* errorText) = 0;
    virtual void OnFinished() = 0;
};

using WWWConnectionHandle = void*;

/// The shell's connection functions; any entry may be null until installed.
struct ShellWWWConnections
{
    WWWConnectionHandle (*startGet)(WWWConnectionClient* client, const WWWHeaders& headers, const char* url) = nullptr;
    WWWConnectionHandle (*startPost)(WWWConnectionClient* client, const WWWHeaders& headers, const char* url,
                                     const void* body, int bodyLength) = nullptr;
    /// Cancels the connection and frees the handle.
    void (*destroy)(WWWConnectionHandle connection) = nullptr;
    /// The bytes received so far (null before any).
    const uint8_t* (*getData)(WWWConnectionHandle connection) = nullptr;
    size_t (*getDataLength)(WWWConnectionHandle connection) = nullptr;
    /// The URL now fetched, after redirects (UTF-8, owned by the connection).
    const char* (*getURL)(WWWConnectionHandle connection) = nullptr;
    /// The connection is cancelled when its next data arrive.
    void (*shouldAbort)(WWWConnectionHandle connection) = nullptr;
};

/// Installs the shell's table (copied); null restores the empty one. Main
/// thread, at start-up or between tests.
void SetShellWWWConnections(const ShellWWWConnections* connections);
const ShellWWWConnections& GetShellWWWConnections();
