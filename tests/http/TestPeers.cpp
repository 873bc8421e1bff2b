/*
 * Builds the test peers from real sockets and programs, all bound to 127.0.0.1. Each constructor
 * takes what its peer needs, a folder, a process or sockets, and the destructor gives it back.
 * TinyProxy depends on the helpers most: it picks a port with UnusedPort, starts the program, and
 * polls with Accepts until the port answers.
 */
#include "TestPeers.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qw::test {
namespace {

std::string MakeFolder(const char* name)
{
    // mkdtemp needs the six X at the end and overwrites them in place, so after the call this
    // string holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp");
    return pattern;
}

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// True when something listens on the port. The probe connection is closed at once in either case.
bool Accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

TestCertificate::TestCertificate() : m_folder(MakeFolder("quillwatch-cert"))
{
    m_certificate = m_folder + "/cert.pem";
    m_key = m_folder + "/key.pem";
    // The address is put in subjectAltName because TLS clients match an IP address there. -nodes
    // leaves the key without a passphrase, so nothing stops to ask for one.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                m_key + "' -out '" + m_certificate + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl could not make a test certificate");
}

TestCertificate::~TestCertificate()
{
    // The error_code form does not throw on a failed removal, which matters inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

int UnusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose a free port, and getsockname reads back which one it was.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TinyProxy::TinyProxy(const std::string& user, const std::string& password) : m_folder(MakeFolder("quillwatch-proxy"))
{
    m_port = UnusedPort();
    const std::string config = m_folder + "/tinyproxy.conf";
    // The temporary stream is closed at the end of the statement, so these lines are on disk
    // before the next stream appends to the file and before the proxy reads it.
    std::ofstream(config) << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 10\nMaxClients 20\n"
                          << "LogLevel Critical\n";
    if (!user.empty())
        std::ofstream(config, std::ios::app) << "BasicAuth " << user << " " << password << "\n";
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only the child runs this block. -d keeps tinyproxy in the foreground, so m_pid is the
        // proxy itself and can be signalled later. _exit is reached only when the program cannot
        // be started, and it skips the exit handlers inherited from the test process.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("tinyproxy", "tinyproxy", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until the proxy listens, as a test that connected earlier would be refused.
    while (!Accepts(m_port)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("tinyproxy did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TinyProxy::~TinyProxy()
{
    // A pid of -1 would make kill signal every process it may reach. Waiting afterwards reaps the
    // child and ensures it has ended before its folder is removed.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

DeadPort::DeadPort()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listenFd, 0);
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Fill the accept queue; later connection attempts wait for a SYN-ACK that never comes.
    for (int& filler : m_fillers) {
        // Non-blocking, so that connect returns at once even when the queue is already full.
        filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
}

DeadPort::~DeadPort()
{
    for (const int filler : m_fillers)
        ::close(filler);
    ::close(m_listenFd);
}

} // namespace qw::test
