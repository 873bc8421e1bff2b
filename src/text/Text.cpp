/*
 * Turns bytes into a text, whole when no zero byte occurs.
 */
#include "text/Text.h"

namespace qw {

Text TextFromBytes(std::string_view bytes)
{
    return Text(bytes.substr(0, bytes.find('\0')));
}

} // namespace qw
