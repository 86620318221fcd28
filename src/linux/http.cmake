# The libcurl HTTP client of the Linux build, behind update/http_client.h.
find_package(CURL REQUIRED)
add_library(larkspan_http_curl STATIC curl_http_client.cpp)
target_link_libraries(larkspan_http_curl PUBLIC larkspan_update PRIVATE CURL::libcurl)

# Against a loopback stand-in server that answers badly on purpose.
larkspan_unit_test(curl_http_client_tests SOURCES curl_http_client_test.cpp LIBS larkspan_http_curl)
if(TARGET curl_http_client_tests)
  target_compile_definitions(curl_http_client_tests PRIVATE
    LARKSPAN_PYTHON="${Python3_EXECUTABLE}"
    LARKSPAN_HOSTILE_SERVER="${PROJECT_SOURCE_DIR}/tests/http/hostile_server.py")
endif()
