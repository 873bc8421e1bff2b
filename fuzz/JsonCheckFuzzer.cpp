// The JSON check over any UTF-16 text: it ends, and where it stops lies inside the text.
#include "FuzzInput.h"
#include "script/JsonText.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw;
    // Half the inputs are read as UTF-16 units, the other half byte by byte, which reaches
    // the ASCII grammar faster.
    std::u16string text;
    if (size > 0 && (data[0] & 1)) {
        text.resize((size - 1) / 2);
        std::memcpy(text.data(), data + 1, text.size() * 2);
    } else {
        for (std::size_t i = size > 0 ? 1 : 0; i < size; ++i)
            text.push_back(data[i]);
    }
    const JsonCheck check = CheckJsonText(text);
    fuzz::Require(check.errorOffset <= text.size());
    return 0;
}
