#pragma once
// Records what the program asked to open instead of starting a desktop program.

#include "app/ShellOpener.h"

#include <vector>

namespace qw::test {

class RecordingOpener final : public ShellOpener
{
public:
    struct Request
    {
        std::string path;
        std::string parameters;
        ShowCommand show;
    };
    std::vector<Request> requests;
    std::vector<std::string> addresses; ///< of OpenAddress
    bool answer = true;

    bool OpenAddress(const std::string& url) override
    {
        addresses.push_back(url);
        return answer;
    }

    bool OpenFile(const std::string& nativePath, const std::string& parameters, ShowCommand show) override
    {
        requests.push_back({nativePath, parameters, show});
        return answer;
    }
};

} // namespace qw::test
