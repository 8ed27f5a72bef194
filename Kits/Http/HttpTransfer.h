#pragma once
// The state of one connection inside its session: the request, the current
// attempt's libcurl handle, the response being parsed, and the events that
// libcurl's callbacks queued for the delegate. Internal to the kit.
#include <curl/curl.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Http/HttpTypes.h"
#include "Kits/Http/HttpURL.h"

class HttpConnection;
class HttpConnectionDelegate;
struct HttpSessionCore;

struct HttpEvent
{
    enum class Kind
    {
        Response,
        Data,
        BodySent,
        AttemptDone,  // the attempt's transfer ended (code, text)
        Failed,       // refused before or between attempts (text)
    };
    Kind kind = Kind::Data;
    HttpResponse response;
    std::vector<uint8_t> bytes;
    int64_t written = 0;
    int64_t expected = 0;
    CURLcode code = CURLE_OK;
    std::string text;
};

struct HttpTransfer
{
    enum class State
    {
        Running,
        Ended,
        Cancelled,
    };

    std::weak_ptr<HttpSessionCore> core;
    HttpConnection* connection = nullptr;
    HttpConnectionDelegate* delegate = nullptr;
    State state = State::Running;

    HttpRequest request;  // as started, without user and password in its URL
    // The current attempt: a redirect turns a POST into a GET, and a retry
    // with a credential goes where the challenge came from.
    std::string attemptURL;
    std::string attemptMethod;
    bool attemptHasBody = false;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The response being parsed (the latest one the attempt received).
    HttpResponse parsed;
    bool responsePushed = false;
    bool held = false;  // a 401 the delegate is to be asked about
    std::vector<uint8_t> heldBody;
    int64_t lastUploaded = 0;

    // The credential of the current attempt, and the ones the server refused.
    bool attemptHasCredential = false;
    HttpChallengeReply attemptCredential;
    HttpAuthMethod attemptMethodOfAuth = HttpAuthMethod::Basic;
    std::vector<HttpChallengeReply> rejected;
    int failureCount = 0;

    std::deque<HttpEvent> events;

    ~HttpTransfer();
    void ReleaseHandle();
};
