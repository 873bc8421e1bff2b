/*
 * Decides in one pass from left to right whether a text is JSON, building no value. Run steps over
 * blanks, lets Value consume one value and accepts only if nothing but blanks follows. The methods
 * share the position m_at: they move it past what they accept, and where it stands on failure
 * becomes the reported offset.
 */
#include "script/JsonText.h"

#include <vector>

namespace qw {
namespace {

class Checker
{
public:
    explicit Checker(std::u16string_view text) : m_text(text) {}

    JsonCheck Run()
    {
        SkipBlanks();
        if (!Value())
            return {false, m_at};
        SkipBlanks();
        // For "[1] x" the position ends at 4, short of the length 5, so the text is refused with
        // offset 4.
        return {m_at == m_text.size(), m_at};
    }

private:
    bool AtEnd() const { return m_at >= m_text.size(); }
    // At the end this gives a zero unit, which matches no token, so the loops and tests on Peek
    // stop there without a check of their own.
    char16_t Peek() const { return AtEnd() ? u'\0' : m_text[m_at]; }

    void SkipBlanks()
    {
        while (!AtEnd() && (Peek() == u' ' || Peek() == u'\t' || Peek() == u'\n' || Peek() == u'\r'))
            ++m_at;
    }

    bool Literal(std::u16string_view word)
    {
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
    static bool IsHex(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

    bool Number()
    {
        if (Peek() == u'-')
            ++m_at;
        // A leading zero stands alone: in "01" the number ends after 0, and the 1 left over is
        // refused by the caller's next test.
        if (Peek() == u'0') {
            ++m_at;
        } else if (IsDigit(Peek())) {
            while (IsDigit(Peek()))
                ++m_at;
        } else {
            return false;
        }
        if (Peek() == u'.') {
            ++m_at;
            if (!IsDigit(Peek()))
                return false;
            while (IsDigit(Peek()))
                ++m_at;
        }
        if (Peek() == u'e' || Peek() == u'E') {
            ++m_at;
            if (Peek() == u'+' || Peek() == u'-')
                ++m_at;
            if (!IsDigit(Peek()))
                return false;
            while (IsDigit(Peek()))
                ++m_at;
        }
        return true;
    }

    bool String()
    {
        ++m_at; // the opening quote
        while (!AtEnd()) {
            const char16_t c = m_text[m_at++];
            if (c == u'"')
                return true;
            // Control characters must be written as escapes inside a string, so a raw line break
            // ends the check.
            if (c < 0x20)
                return false;
            if (c != u'\\')
                continue;
            if (AtEnd())
                return false; // a backslash ends the text: the error lies at its end, not past it
            const char16_t escape = Peek();
            ++m_at;
            switch (escape) {
            case u'"':
            case u'\\':
            case u'/':
            case u'b':
            case u'f':
            case u'n':
            case u'r':
            case u't':
                break;
            case u'u':
                for (int i = 0; i < 4; ++i, ++m_at) {
                    if (!IsHex(Peek()))
                        return false;
                }
                break;
            default:
                return false;
            }
        }
        return false;
    }

    // Arrays and objects are walked with an explicit stack, so deep nesting costs memory,
    // not the thread's stack.
    bool Value()
    {
        std::vector<char16_t> open; // '[' or '{' of each level
        for (;;) {
            SkipBlanks();
            // A value.
            const char16_t c = Peek();
            if (c == u'[' || c == u'{') {
                // With 512 levels open, the next opener is refused; 512 itself passes.
                if (open.size() >= static_cast<std::size_t>(kMaxJsonDepth))
                    return false;
                open.push_back(c);
                ++m_at;
                SkipBlanks();
                // An empty container is closed here, because the loop below looks for a closer
                // only after a value; that is also why "[1,]" fails.
                if (Peek() == (c == u'[' ? u']' : u'}')) {
                    ++m_at;
                    open.pop_back();
                } else {
                    if (c == u'{' && !MemberName())
                        return false;
                    continue; // the first element or member value
                }
            } else if (c == u'"') {
                if (!String())
                    return false;
            } else if (c == u't') {
                if (!Literal(u"true"))
                    return false;
            } else if (c == u'f') {
                if (!Literal(u"false"))
                    return false;
            } else if (c == u'n') {
                if (!Literal(u"null"))
                    return false;
            } else if (!Number()) {
                return false;
            }
            // After a value: close levels or go on to the next element or member.
            for (;;) {
                if (open.empty())
                    return true;
                SkipBlanks();
                const char16_t closer = open.back() == u'[' ? u']' : u'}';
                if (Peek() == closer) {
                    ++m_at;
                    open.pop_back();
                    // A closed container is itself a finished value of the level above. In
                    // {"a":[1]} the ] after 1 leads back round this loop, then } empties the stack
                    // and the value is complete.
                    continue;
                }
                if (Peek() != u',')
                    return false;
                ++m_at;
                if (open.back() == u'{' && !MemberName())
                    return false;
                break;
            }
        }
    }

    // `"name" :` of an object member.
    bool MemberName()
    {
        SkipBlanks();
        if (Peek() != u'"' || !String())
            return false;
        SkipBlanks();
        if (Peek() != u':')
            return false;
        ++m_at;
        return true;
    }

    std::u16string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

JsonCheck CheckJsonText(std::u16string_view text)
{
    return Checker(text).Run();
}

} // namespace qw
