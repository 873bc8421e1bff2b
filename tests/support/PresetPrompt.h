#pragma once
// Answers the watch's confirmation boxes with preset results and records what was asked,
// so tests never block on a modal box. Without presets left it answers "timed out".

#include "prompt/Prompt.h"

#include <deque>
#include <functional>
#include <vector>

namespace qw::test {

class PresetPrompt final : public Prompt
{
public:
    struct Question
    {
        Text text;
        int style;
        Text title;
        int timeoutMs;
    };
    std::deque<int> answers;
    std::vector<Question> asked;
    std::function<void()> whileOpen; ///< runs while the "box" is open

    Result Ask(TextView text, Style style, TextView title, int timeoutMs) override
    {
        asked.push_back({Text(text), style, Text(title), timeoutMs});
        if (whileOpen)
            whileOpen();
        if (answers.empty())
            return kTimedOut;
        const int answer = answers.front();
        answers.pop_front();
        return static_cast<Result>(answer);
    }
};

} // namespace qw::test
