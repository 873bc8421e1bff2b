/*
 * Runs a scripted HTTP server on one background thread. The constructor opens the listening socket
 * and starts Serve, which accepts a client and stays in ServeConnection until that connection is
 * over. There, bytes collect in a buffer, ParseRequest cuts whole requests from it, and the
 * handler's Reply decides what is sent and what happens next. The destructor sets m_stopping and
 * writes one byte to the wake pipe. That byte is never read, so the pipe stays readable and every
 * later poll on it returns at once.
 */
#include "LoopbackHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qw::test {
namespace {

// One accepted connection, plain or TLS.
class Connection
{
public:
    // Takes ownership of fd, which the destructor closes even after a failed handshake. In that
    // case m_ssl is null again, so no TLS shutdown is tried, and Broken tells the caller to give
    // up.
    Connection(int fd, SSL_CTX* tls, int wakeFd, int listenFd) : m_fd(fd), m_wakeFd(wakeFd), m_listenFd(listenFd)
    {
        if (tls) {
            m_ssl = SSL_new(tls);
            SSL_set_fd(m_ssl, fd);
            if (SSL_accept(m_ssl) != 1) {
                SSL_free(m_ssl);
                m_ssl = nullptr;
                m_broken = true;
            }
        }
    }
    ~Connection()
    {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        ::close(m_fd);
    }

    bool Broken() const { return m_broken; }

    // Waits for data or for the server to stop; false when it stops or the peer closes.
    // Between requests (`idle`) a new connection waiting to be taken ends this one, as a
    // server with one worker drops a kept-alive connection when another client comes.
    bool ReadSome(std::string& into, bool idle)
    {
        // TLS may already hold decrypted bytes that poll cannot see on the socket; waiting then
        // could block although data is there.
        if (!m_ssl || SSL_pending(m_ssl) == 0) {
            pollfd fds[3] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
            // The listening socket is last in the array, so passing 2 instead of 3 leaves it out
            // while a request is under way.
            if (::poll(fds, idle ? 3 : 2, -1) <= 0 || (fds[1].revents & POLLIN))
                return false;
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                return false; // only a new connection: this idle one goes
        }
        char buffer[16384];
        const int got =
            m_ssl ? SSL_read(m_ssl, buffer, sizeof buffer) : static_cast<int>(::recv(m_fd, buffer, sizeof buffer, 0));
        if (got <= 0)
            return false;
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    bool Write(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // One call may take only part of the bytes, so the loop goes on from sent.
            // MSG_NOSIGNAL makes a plain send to a closed peer return an error instead of raising
            // SIGPIPE.
            const int n = m_ssl
                              ? SSL_write(m_ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                              : static_cast<int>(::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Blocks until the server stops or the peer goes away.
    void WaitForStop()
    {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        while (::poll(fds, 2, -1) > 0) {
            if (fds[1].revents & POLLIN)
                return;
            char scratch[4096];
            // Incoming bytes are read straight from the socket, past any TLS, because they are
            // thrown away; without reading them poll would return again at once.
            if (::recv(m_fd, scratch, sizeof scratch, 0) <= 0)
                return;
        }
    }

private:
    int m_fd;
    int m_wakeFd;
    int m_listenFd;
    SSL* m_ssl = nullptr;
    bool m_broken = false;
};

// Takes one complete request off the front of buffer. Until the head and the whole body have
// arrived it returns false and leaves buffer as it was, so the caller can add more bytes and try
// again.
bool ParseRequest(std::string& buffer, RecordedRequest& request)
{
    const std::size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    const std::string head = buffer.substr(0, end);
    std::size_t lineStart = 0;
    request = {};
    bool first = true;
    while (lineStart <= head.size()) {
        // The last line has no CR LF within head, so the search gives npos and min turns it into
        // the end of head. For "GET / HTTP/1.1\r\nHost: x", 23 bytes long, the lines end at 14 and
        // 23; lineStart then becomes 25 and the loop ends.
        const std::size_t lineEnd = std::min(head.find("\r\n", lineStart), head.size());
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        if (first)
            request.requestLine = line;
        else
            request.headerLines.push_back(line);
        first = false;
        lineStart = lineEnd + 2;
    }
    std::size_t length = 0;
    const std::string contentLength = request.Header("Content-Length");
    if (!contentLength.empty())
        length = std::stoul(contentLength);
    // The 4 is the blank line's CR LF CR LF. With end at 23 and a Content-Length of 5, the buffer
    // must hold at least 32 bytes.
    if (buffer.size() < end + 4 + length)
        return false;
    request.body = buffer.substr(end + 4, length);
    // Bytes after this request stay, as they may be the start of the next one.
    buffer.erase(0, end + 4 + length);
    return true;
}

} // namespace

std::string RecordedRequest::Header(const std::string& name) const
{
    for (const std::string& line : headerLines) {
        const std::size_t colon = line.find(':');
        // The colon must stand right after a name of the same length, so "Host" does not match
        // "Host-X: y", and a line without a colon cannot match.
        if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            std::size_t valueStart = colon + 1;
            while (valueStart < line.size() && line[valueStart] == ' ')
                ++valueStart;
            return line.substr(valueStart);
        }
    }
    return {};
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::string certificateFile, std::string keyFile)
    : m_handler(std::move(handler)), m_certificateFile(std::move(certificateFile)), m_keyFile(std::move(keyFile))
{
    if (!m_certificateFile.empty()) {
        SSL_CTX* tls = SSL_CTX_new(TLS_server_method());
        if (!tls || SSL_CTX_use_certificate_chain_file(tls, m_certificateFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls, m_keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("cannot load the test certificate");
        m_tls = tls;
    }
    if (::pipe(m_wakePipe) != 0)
        throw std::runtime_error("pipe");
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port is left at 0, so the system picks a free one; getsockname then reads it back for
    // m_port.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 16) != 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    m_port = ntohs(address.sin_port);
    // Started last, because Serve uses the sockets, the pipe and the TLS context at once.
    m_thread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_stopping = true;
    const char wake = 1;
    [[maybe_unused]] const auto ignored = ::write(m_wakePipe[1], &wake, 1);
    // The descriptors and the TLS context may go only after the thread that uses them has ended.
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    if (m_tls)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
}

std::string LoopbackHttpServer::Base() const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const
{
    // The serving thread may be adding a request right now, so the caller gets a copy made under
    // the lock.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string LoopbackHttpServer::Response(const std::string& status, const std::vector<std::string>& headers,
                                         const std::string& body)
{
    std::string response = "HTTP/1.1 " + status + "\r\n";
    for (const std::string& header : headers)
        response += header + "\r\n";
    // The length is counted from body, so a body of "abc" gives 3. A test that wants a wrong
    // length or a cut body has to build the bytes itself.
    response += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return response;
}

void LoopbackHttpServer::Serve()
{
    while (!m_stopping) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            ServeConnection(fd);
    }
}

void LoopbackHttpServer::ServeConnection(int fd)
{
    Connection connection(fd, static_cast<SSL_CTX*>(m_tls), m_wakePipe[0], m_listenFd);
    // A failed handshake returns before the count goes up, so it uses no connection number.
    if (connection.Broken())
        return;
    std::string buffer;
    const int number = ++m_connections;
    int served = 0;
    while (!m_stopping) {
        RecordedRequest request;
        // Parsing comes before reading because buffer may already hold a further request the
        // client sent along with the last one.
        while (!ParseRequest(buffer, request)) {
            // A connection counts as idle only after a reply and with nothing buffered, so a
            // waiting client cannot push out one that has yet to send its first request or is
            // halfway through one.
            if (!connection.ReadSome(buffer, served > 0 && buffer.empty()))
                return;
        }
        request.connection = number;
        {
            // The request is recorded before the handler runs and the lock is released again, so
            // the handler can call Requests and find it there.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        const Reply reply = m_handler(request);
        if (reply.delayMs > 0) {
            pollfd wake{m_wakePipe[0], POLLIN, 0};
            // The poll serves as a sleep that can be cut short: 0 means the delay has passed, a
            // positive result means the server is stopping.
            if (::poll(&wake, 1, reply.delayMs) > 0)
                return;
        }
        if (!connection.Write(reply.bytes))
            return;
        ++served;
        m_lastReplySentNs = std::chrono::steady_clock::now().time_since_epoch().count();
        switch (reply.then) {
        case Reply::Then::KeepOpen:
            break;
        case Reply::Then::Close:
            return;
        case Reply::Then::StallForever:
            connection.WaitForStop();
            return;
        case Reply::Then::SilentUntilAnotherClient: {
            // The new client is only noticed here, not accepted. Returning closes this connection,
            // and Serve then takes the waiting one.
            pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
            while (!m_stopping && ::poll(fds, 2, -1) < 0 && errno == EINTR) {
            }
            return;
        }
        case Reply::Then::Trickle:
            for (pollfd wake{m_wakePipe[0], POLLIN, 0}; !m_stopping;) {
                // The poll's timeout is the pause between bytes. At least 1 ms is used, since the
                // default trickleMs of 0 would send without any pause.
                if (::poll(&wake, 1, std::max(1, reply.trickleMs)) > 0 || !connection.Write("x"))
                    return;
            }
            return;
        case Reply::Then::EndlessBody: {
            const std::string chunk(65536, 'x');
            // Ends when a write fails, as when the client closes the connection, or when the
            // server is stopping after a finished chunk.
            while (!m_stopping && connection.Write(chunk)) {
            }
            return;
        }
        }
    }
}

} // namespace qw::test
