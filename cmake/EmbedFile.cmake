# Writes a C++ source that holds the bytes of INPUT as the array SYMBOL, with a function
# NAME() returning them as a std::string_view. Run with cmake -P at build time.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${bytes}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" array "${array}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace qw {\nnamespace {\nconst unsigned char ${SYMBOL}[${size}] = {\n${array}};\n}\n\nstd::string_view ${NAME}()\n{\n    return {reinterpret_cast<const char*>(${SYMBOL}), sizeof ${SYMBOL}};\n}\n\n} // namespace qw\n")
