# The loopback peers the tests and the benchmarks talk to (an HTTP/TLS server, a test
# certificate, tinyproxy, a dead port), built once as a library of their own.
find_package(OpenSSL REQUIRED)
add_library(quillwatch_test_peers STATIC
    ${PROJECT_SOURCE_DIR}/tests/http/LoopbackHttpServer.cpp
    ${PROJECT_SOURCE_DIR}/tests/http/TestPeers.cpp)
target_include_directories(quillwatch_test_peers PUBLIC ${PROJECT_SOURCE_DIR}/tests/http)
target_link_libraries(quillwatch_test_peers PUBLIC quillwatch_options OpenSSL::SSL)
