#pragma once
// Peers the HTTP tests start themselves on loopback: a certificate made with openssl for
// the TLS server, a tinyproxy with Basic authentication, and a port that never accepts.

#include <string>
#include <sys/types.h>

namespace qw::test {

/// A self-signed certificate for 127.0.0.1, made at construction in a temporary folder.
class TestCertificate
{
public:
    TestCertificate();
    ~TestCertificate();
    const std::string& CertificateFile() const { return m_certificate; }
    const std::string& KeyFile() const { return m_key; }

private:
    std::string m_folder;
    std::string m_certificate;
    std::string m_key;
};

/// tinyproxy on 127.0.0.1 asking for Basic credentials `user` / `password` (none when `user` is "").
class TinyProxy
{
public:
    TinyProxy(const std::string& user, const std::string& password);
    ~TinyProxy();
    /// "127.0.0.1:port"
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    std::string m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
};

/// A listening socket whose queue is full, so a new connection is never completed: a host
/// that does not answer, without leaving loopback.
class DeadPort
{
public:
    DeadPort();
    ~DeadPort();
    int Port() const { return m_port; }

private:
    int m_listenFd = -1;
    int m_fillers[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int m_port = 0;
};

/// A free port on loopback right now (nothing listens there).
int UnusedPort();

} // namespace qw::test
