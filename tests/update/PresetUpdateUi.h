#pragma once
// Answers the update notice's boxes with presets and records the addresses it would open.

#include "update/UpdateUi.h"

#include <deque>
#include <vector>

namespace qw::test {

class PresetUpdateUi final : public UpdateUi
{
public:
    struct Box
    {
        Text text;
        int style;
        Text title;
        int timeoutMs;
    };
    std::deque<int> answers;
    std::vector<Box> boxes;
    std::vector<std::string> opened;

    Result Ask(TextView text, Style style, TextView title, int timeoutMs) override
    {
        boxes.push_back({Text(text), style, Text(title), timeoutMs});
        if (answers.empty())
            return kTimedOut;
        const int answer = answers.front();
        answers.pop_front();
        return static_cast<Result>(answer);
    }
    void OpenAddress(const std::string& address) override { opened.push_back(address); }
};

} // namespace qw::test
