/*
 * Turns names and values into text that survives on a profile line, and back. The encoders quote
 * only fields that plain text would damage, and the decoder undoes both forms, so a rule added to
 * one side needs its match on the other. Lookups compare names in place or by a folded key, and
 * the two must agree on which names are equal.
 */
#include "storage/ProfileText.h"

#include "text/TextSearch.h"

namespace qw {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool NeedsQuotes(TextView field)
{
    if (field.empty())
        return false;
    // A quote only at the end needs no quoting, because the decoder strips quotes only when both
    // ends have one.
    return IsBlank(field.front()) || IsBlank(field.back()) || field.front() == '"' ||
           field.find_first_of("\r\n") != TextView::npos;
}

// The escaped bytes are all below 0x40, so none of them can be the second byte of a GBK
// character and the escaping may work byte by byte.
Text Quote(TextView field, bool escapeEquals)
{
    Text quoted = "\"";
    for (const char c : field) {
        switch (c) {
        // Escaped so that a literal "%0D" in a quoted field becomes "%250D" and does not decode to
        // a line break.
        case '%':
            quoted += "%25";
            break;
        case '\r':
            quoted += "%0D";
            break;
        case '\n':
            quoted += "%0A";
            break;
        case '=':
            quoted += escapeEquals ? "%3D" : "=";
            break;
        default:
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}


} // namespace

TextView TrimBlanks(TextView text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

Text EncodeProfileKey(TextView key)
{
    // Readers split at the first "=", so the key a=b is written as "a%3Db" inside quotes. A value
    // may keep its "=", since it stands after that split.
    const bool quote =
        key.empty() || NeedsQuotes(key) || key.front() == ';' || key.front() == '[' || key.find('=') != TextView::npos;
    return quote ? Quote(key, true) : Text(key);
}

Text EncodeProfileValue(TextView value)
{
    return NeedsQuotes(value) ? Quote(value, false) : Text(value);
}

Text DecodeProfileField(TextView field)
{
    field = TrimBlanks(field);
    if (field.size() < 2 || field.front() != '"' || field.back() != '"')
        return Text(field);
    const TextView body = field.substr(1, field.size() - 2);
    Text decoded;
    decoded.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        // The bound keeps both code digits inside the body: "%25" alone has size 3, and 0 + 2 < 3
        // holds. A "%" without a known code is kept as it stands.
        if (body[i] == '%' && i + 2 < body.size()) {
            const TextView code = body.substr(i + 1, 2);
            const char byte = code == "25" ? '%' : code == "0D" ? '\r' : code == "0A" ? '\n' : code == "3D" ? '=' : 0;
            if (byte != 0) {
                decoded += byte;
                i += 2;
                continue;
            }
        }
        decoded += body[i];
    }
    return decoded;
}

Text FoldProfileName(TextView name)
{
    Text folded(name);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        // A lead byte at the very end just moves the index past the size, which ends the loop.
        if (IsLeadByte(folded[i]))
            ++i; // skip the second byte of the character
        else
            folded[i] = FoldAscii(folded[i]);
    }
    return folded;
}

bool SameProfileName(TextView a, TextView b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (IsLeadByte(a[i])) {
            // The pair must match exactly; its second byte may look like a letter.
            if (a[i] != b[i] || (i + 1 < a.size() && a[i + 1] != b[i + 1]))
                return false;
            ++i;
            continue;
        }
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

} // namespace qw
