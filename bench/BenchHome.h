#pragma once
// A private home folder for a benchmark program, so it never writes into the user's files.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qw::bench {

class BenchHome
{
public:
    BenchHome()
    {
        char pattern[] = "/tmp/quillwatch-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            std::exit(1);
        m_path = pattern;
        ::setenv("HOME", m_path.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_path + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_path + "/.local/share").c_str(), 1);
    }
    ~BenchHome() { std::filesystem::remove_all(m_path); }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

private:
    std::string m_path;
};

} // namespace qw::bench
