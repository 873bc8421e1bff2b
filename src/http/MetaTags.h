#pragma once
// The <meta> tags of a page head, read as the HTML prescan reads attributes: names in any
// letter case, values in double quotes, single quotes or none, in any order, blanks around
// "=". The page's charset and its novel tags are both read from here.

#include "text/Text.h"

#include <string_view>
#include <vector>

namespace qw {

struct MetaAttribute
{
    Text name;  ///< in lower case
    Text value; ///< as written, quotes taken off
};

/// The attributes of each <meta> tag of `head`, in page order, at most 32 to a tag. The walk
/// is linear in `head`: a tag that never closes ends the walk, as it would end the page.
std::vector<std::vector<MetaAttribute>> ReadMetaTags(std::string_view head);

/// The value of the first attribute named `name` (lower case); null when there is none.
const Text* MetaValue(const std::vector<MetaAttribute>& tag, std::string_view name);

} // namespace qw
