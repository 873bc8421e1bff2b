#pragma once
// Points HOME and the XDG folders at a fresh temporary folder for as long as it lives, so
// tests never touch the real user's files. The folder is removed afterwards.

#include <string>

namespace qw::test {

class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    /// Native path of the home folder, without a slash at the end.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::string m_savedEnvironment[6];
    bool m_hadVariable[6] = {};
};

} // namespace qw::test
