#include "http/CurlTransfer.h"

#include "http/FetchLog.h"
#include "http/NativeHttpRequest.h"
#include "http/TransferHooks.h"
#include "storage/ProgramConfig.h"
#include "text/CodePage.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace qw {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPollMs = 16;
constexpr std::size_t kBodyBlockBytes = 1u << 20;
constexpr long kReceiveBufferBytes = 128L * 1024;
/// Idle connections a thread keeps open for its next requests; the oldest goes first.
constexpr long kKeptConnections = 4;

int OnConnectionReady(void* user, char*, char*, int, int)
{
    static_cast<Transfer*>(user)->connectionReady = true;
    return CURL_PREREQFUNC_OK;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    transfer.headerBytes += line.size();
    if (line.starts_with("HTTP/")) { // a new response: redirects and 1xx answers come before the final one
        transfer.headers.clear();
        transfer.headersComplete = false;
        const std::size_t code = line.find(' ');
        if (code == std::string_view::npos || code + 1 >= line.size() || line[code + 1] != '1')
            ++transfer.responsesBegun;
    }
    // A line that ends in a bare LF is a line all the same; it is kept with CR LF, the
    // form every reader of these headers splits at.
    if (line.ends_with("\n") && !line.ends_with("\r\n")) {
        transfer.headers.append(line.substr(0, line.size() - 1));
        transfer.headers.append("\r\n");
    } else {
        transfer.headers.append(line);
    }
    if (line == "\r\n" || line == "\n") {
        const bool informational = transfer.headers.size() > 9 && transfer.headers[9] == '1';
        transfer.headersComplete = !informational;
    }
    return line.size();
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    const std::size_t limit = transfer.maxBody ? std::min(transfer.maxBody, kMaxResponseBody) : kMaxResponseBody;
    if (transfer.bodySize + length > limit) {
        transfer.bodyTooLarge = true;
        return 0; // libcurl stops with a write error; what was read stays
    }
    std::vector<std::string>& blocks = transfer.bodyBlocks;
    if (transfer.bodySize == 0 && blocks.empty()) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0 && static_cast<std::size_t>(announced) <= limit)
            transfer.body.reserve(static_cast<std::size_t>(announced));
    }
    if (blocks.empty() && transfer.body.size() + length <= transfer.body.capacity()) {
        transfer.body.append(data, length); // within the announced length: no copy later
        transfer.bodySize += length;
        return length;
    }
    if (blocks.empty() && !transfer.body.empty()) { // more than announced: what came is the first block
        blocks.push_back(std::move(transfer.body));
        transfer.body.clear();
    }
    if (blocks.empty() || blocks.back().size() + length > blocks.back().capacity()) {
        blocks.emplace_back();
        blocks.back().reserve(std::max(kBodyBlockBytes, length));
    }
    blocks.back().append(data, length);
    transfer.bodySize += length;
    return length;
}

// One copy into the final body, once nothing more arrives, unless it arrived there.
void JoinBody(Transfer& transfer)
{
    if (transfer.bodyBlocks.empty()) {
        transfer.bodySize = 0;
        return;
    }
    transfer.body.reserve(transfer.body.size() + transfer.bodySize);
    for (const std::string& block : transfer.bodyBlocks)
        transfer.body.append(block);
    transfer.bodyBlocks.clear();
    transfer.bodySize = 0;
}

/// The multi handle a transfer runs in. Each thread keeps one for its transfers one after
/// the other: making one opens a socket pair for its wake-up, and closes it again after.
/// Its cache keeps the thread's last few connections, so the next page of the same site
/// goes on the open one rather than on a new connection of its own; libcurl notices one
/// the server has closed meanwhile and sends the request on a new connection instead.
/// A transfer started while the thread's own is in use (the window's events run another
/// request) gets one of its own.
class MultiLease
{
public:
    MultiLease()
    {
        thread_local Kept kept;
        if (!kept.inUse) {
            // Cleaning up the multi handle closes every connection it kept.
            if (const unsigned generation = KeptConnectionGeneration(); kept.generation != generation) {
                kept.multi.reset();
                kept.generation = generation;
            }
            if (!kept.multi) {
                kept.multi.reset(curl_multi_init());
                if (kept.multi)
                    curl_multi_setopt(kept.multi.get(), CURLMOPT_MAXCONNECTS, kKeptConnections);
            }
            kept.inUse = true;
            m_kept = &kept;
            m_multi = kept.multi.get();
        } else {
            m_own.reset(curl_multi_init());
            m_multi = m_own.get();
        }
    }
    ~MultiLease()
    {
        if (m_kept)
            m_kept->inUse = false;
    }
    MultiLease(const MultiLease&) = delete;
    MultiLease& operator=(const MultiLease&) = delete;
    CURLM* get() const { return m_multi; }

private:
    struct Kept
    {
        CurlMulti multi;
        bool inUse = false;
        unsigned generation = 0;
    };
    Kept* m_kept = nullptr;
    CurlMulti m_own;
    CURLM* m_multi = nullptr;
};

} // namespace

void CollectInto(CURL* easy, Transfer& transfer)
{
    transfer.easy = easy;
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &OnConnectionReady);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
}

namespace {

// The extra trusted certificates add to the system's bundle; verification stays on.
std::optional<std::string> CertificateBundle(CURL* easy)
{
    const std::string extra = ExtraCaFile();
    if (extra.empty())
        return std::nullopt;
    std::string bundle;
    char* systemBundle = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle) {
        std::ifstream in(systemBundle, std::ios::binary);
        bundle.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ifstream in(extra, std::ios::binary);
    if (!in) {
        // Said once, so a reader who set the file learns why it is not trusted.
        static std::once_flag told;
        std::call_once(told, [&extra] {
            qCWarning(lcFetch) << "QUILLWATCH_CA_FILE (" << extra.c_str()
                               << ") cannot be read; HTTPS trusts the system's certificates only";
        });
        return std::nullopt;
    }
    bundle += "\n";
    bundle.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bundle;
}

bool IsFolder(const char* path)
{
    struct stat status
    {
    };
    return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

/// libcurl's built-in folder is the same for every request; it is looked at once.
bool HasCertificateFolder(const char* path)
{
    static const bool hasFolder = IsFolder(path);
    return hasFolder;
}

bool Ok(CURLcode code)
{
    return code == CURLE_OK;
}

// A name lookup runs on a thread of libcurl's own; without this, ending a transfer during a
// lookup that never answers waits for the system's resolver to give up (seconds). With it
// the lookup thread is left to end by itself.
bool SetQuickExit(CURL* easy)
{
#if LIBCURL_VERSION_NUM >= 0x075700
    return Ok(curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L));
#else
    (void)easy;
    return true;
#endif
}

} // namespace

bool ApplySessionOptions(CURL* easy, const std::string& proxy, std::optional<std::string>& certificates)
{
    const std::string proxyUrl = proxy.empty() ? std::string() : "http://" + AnsiToUtf8(proxy);
    if (!Ok(curl_easy_setopt(easy, CURLOPT_PROXY, proxyUrl.c_str())) ||
        !Ok(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L)) || !SetQuickExit(easy) ||
        !Ok(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https")) ||
        !Ok(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https")) ||
        !Ok(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1})) ||
        // A connection idle for longer may have been dropped by a router on the way.
        !Ok(curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, long{KeptConnectionMaxAgeSeconds()})) ||
        // A page in a few reads rather than one per 16 KiB.
        !Ok(curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes)) ||
        !Ok(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L)) ||
        !Ok(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L)))
        return false;
    certificates = CertificateBundle(easy);
    if (certificates) {
        curl_blob blob{certificates->data(), certificates->size(), CURL_BLOB_NOCOPY};
        if (!Ok(curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob)))
            return false;
    } else if (char* folder = nullptr; curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder) == CURLE_OK && folder &&
                                       HasCertificateFolder(folder)) {
        // The system's hashed certificate folder gives OpenSSL the issuer it needs when it
        // needs it; the whole bundle would be parsed on every request, a pause of its own
        // for the window that waits.
        if (!Ok(curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr)))
            return false;
    }
    return true;
}

bool ApplyMethod(CURL* easy, HttpMethod method, const std::string& body)
{
    const char* verb = MethodVerb(method);
    if (method == HttpMethod::Head)
        return Ok(curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));
    if (!body.empty() || method == HttpMethod::Post)
        return Ok(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()))) &&
               Ok(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data())) &&
               (method == HttpMethod::Post || Ok(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb)));
    if (method != HttpMethod::Get)
        return Ok(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb));
    return Ok(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
}

namespace {

// Watches a transfer's progress for the limits that end it early: silence in both
// directions, the overall limit and the lowest speed.
class ProgressWatch
{
public:
    ProgressWatch(Clock::time_point started, int timeoutMs, const TransferLimits& limits)
        : m_started(started), m_lastActivity(started), m_silence(timeoutMs), m_limits(limits)
    {
    }

    // The request goes again: the silence and the speed window start anew, the overall
    // limit runs on from the first start.
    void Restart(Clock::time_point now)
    {
        m_lastActivity = now;
        m_lastUp = m_lastDown = -1;
        m_lastHeaderBytes = 0;
        m_windowOpen = false;
    }

    // How the transfer stands at `now`, given what has gone each way; None to go on.
    Stop Check(Clock::time_point now, curl_off_t up, curl_off_t down, std::size_t headerBytes)
    {
        if (up != m_lastUp || down != m_lastDown || headerBytes != m_lastHeaderBytes) {
            m_lastUp = up;
            m_lastDown = down;
            m_lastHeaderBytes = headerBytes;
            m_lastActivity = now;
        }
        if (now - m_lastActivity > m_silence)
            return Stop::Stalled;
        if (m_limits.overall.count() > 0 && now - m_started > m_limits.overall)
            return Stop::OverLimit;
        return CheckSpeed(now, headerBytes + static_cast<std::size_t>(std::max<curl_off_t>(down, 0)));
    }

private:
    // The speed window starts with the response's first byte: a server may think before it
    // answers, which only the silence limit bounds.
    Stop CheckSpeed(Clock::time_point now, std::size_t received)
    {
        if (!m_windowOpen && received > 0) {
            m_windowOpen = true;
            m_windowStart = now;
            m_windowBase = received;
        }
        if (!m_windowOpen || m_limits.lowestBytesPerSecond == 0 || m_limits.speedWindow.count() == 0 ||
            now - m_windowStart < m_limits.speedWindow)
            return Stop::None;
        const auto windowMs = static_cast<std::size_t>(m_limits.speedWindow.count());
        if ((received - m_windowBase) * 1000 < m_limits.lowestBytesPerSecond * windowMs)
            return Stop::TooSlow;
        m_windowStart = now;
        m_windowBase = received;
        return Stop::None;
    }

    Clock::time_point m_started;
    Clock::time_point m_lastActivity;
    std::chrono::milliseconds m_silence;
    const TransferLimits& m_limits;
    curl_off_t m_lastUp = -1;
    curl_off_t m_lastDown = -1;
    std::size_t m_lastHeaderBytes = 0;
    bool m_windowOpen = false; ///< the response's first byte has come
    Clock::time_point m_windowStart{};
    std::size_t m_windowBase = 0;
};

// The result of the multi handle's finished transfer.
CURLcode FinishedResult(CURLM* multi)
{
    CURLcode result = CURLE_OK;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE)
            result = message->data.result;
    }
    return result;
}

} // namespace

namespace {

// A kept connection that a router or the server dropped meanwhile: the request met silence
// or a reset on it before any byte of its response.
bool MetADeadKeptConnection(CURL* easy, const Transfer& transfer, CURLcode result, Stop stop)
{
    long newConnections = 1;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &newConnections);
    if (newConnections != 0 || ResponseBegun(easy, transfer))
        return false;
    return stop == Stop::Stalled || (stop == Stop::None && (result == CURLE_RECV_ERROR || result == CURLE_SEND_ERROR ||
                                                            result == CURLE_GOT_NOTHING));
}

// The transfer as it was before it ran, for running it again.
void ForgetRun(Transfer& transfer)
{
    transfer.headers.clear();
    transfer.headersComplete = false;
    transfer.body.clear();
    transfer.bodyBlocks.clear();
    transfer.bodySize = 0;
    transfer.bodyTooLarge = false;
    transfer.headerBytes = 0;
    transfer.responsesBegun = 0;
    transfer.connectionReady = false;
}

CURLcode RunOnce(CURLM* multi, CURL* easy, Transfer& transfer, ProgressWatch& progress, bool handleEvents, Stop& stop,
                 const std::atomic<bool>* cancel)
{
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    for (int running = 1;;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            result = FinishedResult(multi);
            break;
        }
        // Short waits, so the window's events are handled within a frame or two of arriving.
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
        if (TransfersAborted() || (cancel && cancel->load())) {
            stop = Stop::Aborted;
            break;
        }
        curl_off_t up = 0, down = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
        stop = progress.Check(Clock::now(), up, down, transfer.headerBytes);
        if (stop != Stop::None)
            break;
        if (handleEvents)
            ProcessPendingEvents(); // the hook itself keeps to one round per frame
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}

} // namespace

CURLcode RunTransfer(CURL* easy, Transfer& transfer, int timeoutMs, bool handleEvents, Stop& stop,
                     const std::atomic<bool>* cancel, const TransferLimits& limits)
{
    const MultiLease multi;
    if (!multi.get())
        return CURLE_OUT_OF_MEMORY;
    ProgressWatch progress(Clock::now(), timeoutMs, limits);
    CURLcode result = RunOnce(multi.get(), easy, transfer, progress, handleEvents, stop, cancel);
    if (transfer.mayRepeat && MetADeadKeptConnection(easy, transfer, result, stop)) {
        qCDebug(lcFetch) << "a kept connection led nowhere; the request goes again on a new one";
        ForgetRun(transfer);
        stop = Stop::None;
        progress.Restart(Clock::now());
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        result = RunOnce(multi.get(), easy, transfer, progress, handleEvents, stop, cancel);
    }
    JoinBody(transfer);
    return stop == Stop::None ? result : CURLE_OPERATION_TIMEDOUT;
}

bool IsConnectionFault(TransferFault fault)
{
    switch (fault) {
    case TransferFault::LookupFailed:
    case TransferFault::Refused:
    case TransferFault::ConnectTimeout:
    case TransferFault::Tls:
    case TransferFault::Reset:
        return true;
    default:
        return false;
    }
}

bool ResponseBegun(CURL* easy, const Transfer& transfer)
{
    long redirects = 0;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    return transfer.responsesBegun > redirects;
}

TransferFault FaultOf(CURL* easy, CURLcode code, Stop stop, const Transfer& transfer)
{
    const bool connected = transfer.connectionReady;
    switch (stop) {
    case Stop::Aborted:
        return TransferFault::Cancelled;
    case Stop::TooSlow:
        return TransferFault::TooSlow;
    case Stop::OverLimit:
        return TransferFault::OverLimit;
    case Stop::Stalled:
        return connected ? TransferFault::Silent : TransferFault::ConnectTimeout;
    case Stop::None:
        break;
    }
    if (transfer.bodyTooLarge)
        return TransferFault::TooLarge;
    switch (code) {
    case CURLE_OK:
        return transfer.headersComplete ? TransferFault::None : TransferFault::CutShort;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // A redirect off http and https is not followed: its response is the answer.
        return transfer.headersComplete ? TransferFault::None : TransferFault::Other;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return TransferFault::LookupFailed;
    case CURLE_COULDNT_CONNECT:
        return TransferFault::Refused;
    case CURLE_OPERATION_TIMEDOUT:
        return connected ? TransferFault::Silent : TransferFault::ConnectTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return TransferFault::Tls;
    case CURLE_TOO_MANY_REDIRECTS:
        return TransferFault::TooManyRedirects;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return ResponseBegun(easy, transfer) ? TransferFault::CutShort : TransferFault::Reset;
    default:
        return transfer.headersComplete ? TransferFault::CutShort : TransferFault::Other;
    }
}

std::string TransferFailureReason(TransferFault fault, CURLcode code)
{
    switch (fault) {
    case TransferFault::None:
        return {};
    case TransferFault::Cancelled:
        return "已取消";
    case TransferFault::TooLarge:
        return "页面过大";
    case TransferFault::Refused:
        return "连接被拒绝";
    case TransferFault::LookupFailed:
        return "找不到主机";
    case TransferFault::ConnectTimeout:
        return "连接超时";
    case TransferFault::Silent:
        return "超时";
    case TransferFault::TooSlow:
        return "传输过慢";
    case TransferFault::OverLimit:
        return "超过总时限";
    case TransferFault::TooManyRedirects:
        return "重定向过多";
    case TransferFault::Tls:
        return "安全连接失败";
    case TransferFault::CutShort:
        return "页面数据不完整";
    case TransferFault::Reset:
        return code == CURLE_GOT_NOTHING ? "服务器未响应" : "连接中断";
    case TransferFault::Other:
        break;
    }
    return std::string("网络错误 ") + std::to_string(int{code});
}

} // namespace qw
