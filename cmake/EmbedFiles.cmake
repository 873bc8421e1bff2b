# Writes a C++ source holding the bytes of every file matching PATTERN (in name order) and
# a function NAME(int number) that returns file `number` (from 1) as a std::string_view, ""
# when out of range. Run with cmake -P at build time.
file(GLOB INPUTS LIST_DIRECTORIES false "${PATTERN}")
list(SORT INPUTS)
set(arrays "")
set(entries "")
set(index 0)
foreach(input IN LISTS INPUTS)
    math(EXPR index "${index} + 1")
    file(READ "${input}" bytes HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${bytes}")
    string(LENGTH "${bytes}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(APPEND arrays "const unsigned char kFile${index}[${size}] = {${array}};\n")
    string(APPEND entries "        {reinterpret_cast<const char*>(kFile${index}), sizeof kFile${index}},\n")
endforeach()
file(WRITE "${OUTPUT}" "// Generated from ${PATTERN}; do not edit.\n#include <string_view>\n\nnamespace qw {\nnamespace {\n${arrays}}\n\nstd::string_view ${NAME}(int number)\n{\n    static const std::string_view kFiles[] = {\n${entries}    };\n    return number >= 1 && number <= ${index} ? kFiles[number - 1] : std::string_view();\n}\n\n} // namespace qw\n")
