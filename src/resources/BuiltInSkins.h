#pragma once
// The thirteen skins the program ships (src/resources/skins/skinNN.she, each ".SHE1", a line
// break and a style sheet), and the skin engine's library image (a checked header and the
// base style sheet) that is written to the system folder on first start.

#include <string_view>

namespace qw {

constexpr int kBuiltInSkinCount = 13;

/// Skin `number` from 1 to 13; "" for any other number.
std::string_view BuiltInSkin(int number);

std::string_view BuiltInSkinLibrary();

} // namespace qw
