/*
 * Turns what a page's reading depended on into a digest, and a set of rule variables into text fit
 * to be one of its parts.
 */
#include "source/PageMemo.h"

#include <cstdint>

namespace qw {

std::string PartsDigest(std::initializer_list<std::string_view> parts)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    for (const std::string_view part : parts) {
        // The length goes in first, so ("ab", "c") and ("a", "bc") hash differently.
        const std::uint64_t size = part.size();
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
        hash.addData(QByteArrayView(part.data(), static_cast<qsizetype>(part.size())));
    }
    return hash.result().toStdString();
}

std::string VariablesText(const RuleVariables& variables)
{
    std::string text = variables.inEntry ? "e" : "b";
    for (const auto* values : {&variables.book, &variables.entry}) {
        text += '\x01';
        // The maps iterate in key order, so equal variables give equal text: a = "xy" is written
        // "1:a2:xy".
        for (const auto& [key, value] : *values)
            text += std::to_string(key.size()) + ':' + key + std::to_string(value.size()) + ':' + value;
    }
    return text;
}

} // namespace qw
