#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests, plain or with TLS. It records every
// request exactly as it arrived (request line, header lines, body) and answers with what a
// test's handler returns: raw bytes, so a test can send any header, cut a body short,
// stall, or send a body that never ends. It serves one connection at a time and keeps it
// open for more requests, but drops it between requests as soon as another client connects.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qw::test {

struct RecordedRequest
{
    std::string requestLine;
    std::vector<std::string> headerLines; ///< in the order they came, without CR LF
    std::string body;
    int connection = 0; ///< which connection it came on: 1 for the first the server took
    /// The value of the first header line whose name matches, ignoring case; "" if none.
    std::string Header(const std::string& name) const;
};

struct Reply
{
    /// Trickle: one more byte of body every `trickleMs`, for ever. SilentUntilAnotherClient:
    /// nothing more on this connection, which is dropped without a word once another client
    /// connects, as a router on the way drops a connection it forgot.
    enum class Then { KeepOpen, Close, StallForever, EndlessBody, Trickle, SilentUntilAnotherClient };
    std::string bytes; ///< sent as they are
    Then then = Then::KeepOpen;
    int delayMs = 0; ///< wait before sending anything
    int trickleMs = 0;
};

class LoopbackHttpServer
{
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    /// With `certificateFile` and `keyFile` (PEM) the server speaks TLS.
    explicit LoopbackHttpServer(Handler handler, std::string certificateFile = {}, std::string keyFile = {});
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int Port() const { return m_port; }
    /// "http://127.0.0.1:port" (or https).
    std::string Base() const;
    std::vector<RecordedRequest> Requests() const;
    /// When the last reply's bytes were handed to the socket; the clock's epoch before any.
    std::chrono::steady_clock::time_point LastReplySent() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_lastReplySentNs.load()));
    }

    /// A complete response with a Content-Length.
    static std::string Response(const std::string& status, const std::vector<std::string>& headers,
                                const std::string& body);

private:
    void Serve();
    void ServeConnection(int fd);

    Handler m_handler;
    std::string m_certificateFile;
    std::string m_keyFile;
    void* m_tls = nullptr; // SSL_CTX
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::chrono::steady_clock::rep> m_lastReplySentNs{0};
    int m_connections = 0; ///< taken so far; only the serving thread touches it
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::thread m_thread;
};

} // namespace qw::test
