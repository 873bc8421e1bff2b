# Writes the skin engine's library image: a header line, the SHA-256 of the body, and the
# body (the base style sheet). The engine checks both before it uses the file.
file(READ "${INPUT}" body)
string(SHA256 digest "${body}")
file(WRITE "${OUTPUT}" "QUILLWATCH-SKIN-LIBRARY 1\nsha256 ${digest}\n${body}")
