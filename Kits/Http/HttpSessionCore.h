#pragma once
// The inside of an HttpSession, shared with its connections and with the
// turns it dispatched to the run loop (which may run after the session is
// gone, and then do nothing). Internal to the kit.
#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Kits/Http/HttpTransfer.h"
#include "Kits/Http/HttpTypes.h"

class HostRunLoop;

struct HttpSessionCore : std::enable_shared_from_this<HttpSessionCore>
{
    HttpSessionCore(HostRunLoop& loop, const HttpSettings& settings);
    ~HttpSessionCore();

    void StartWatcher();
    /// Stops the watcher and cancels every transfer (loop thread).
    void Shutdown();

    std::shared_ptr<HttpTransfer> Begin(HttpRequest request, HttpConnectionDelegate& delegate);
    void Cancel(HttpTransfer& transfer);

    HostRunLoop& loop;
    HttpSettings settings;
    std::string noProxy;
    CURLM* multi = nullptr;
    bool alive = true;
    bool followsMainRunLoop = false;  // the session of GetMainHttpSession

    // Loop thread only.
    std::vector<std::shared_ptr<HttpTransfer>> transfers;
    bool inProcess = false;
    bool againAfterProcess = false;

    // Shared with the watcher, under the mutex.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<curl_socket_t, int> sockets;  // what libcurl waits for on each
    int64_t timerDeadline = -1;            // steady-clock ns, -1 for none
    std::vector<std::pair<curl_socket_t, int>> ready;
    bool timerDue = false;
    bool processScheduled = false;
    bool stop = false;
    int wakeFd = -1;
    std::thread watcher;

private:
    void Wake();
    void WatchLoop();
    void ScheduleLocked();
    void ScheduleProcess();
    void ProcessTurn();
    /// One round of work for the sockets that are ready now; false when none was.
    bool RunReadySockets();
    void ReadCompletions();
    static void PushResponse(HttpTransfer& transfer);
    bool StartAttempt(HttpTransfer& transfer);
    void Fail(HttpTransfer& transfer, const std::string& text);
    void Deliver();
    void DeliverEvents(HttpTransfer& transfer);
    void AttemptDone(HttpTransfer& transfer, const HttpEvent& event);
    void Challenge(HttpTransfer& transfer);

    static int SocketCallback(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int TimerCallback(CURLM* multi, long timeoutMilliseconds, void* self);
    static size_t HeaderCallback(char* buffer, size_t size, size_t count, void* self);
    static size_t WriteCallback(char* buffer, size_t size, size_t count, void* self);
    static int ProgressCallback(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                                curl_off_t uploaded);
};
