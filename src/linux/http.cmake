# The libsoup 3 HTTP client of the Linux build, behind update/http_client.h. WebKitGTK
# links libsoup 3 into the program already, so it adds no library at start.
pkg_check_modules(SOUP3 REQUIRED IMPORTED_TARGET libsoup-3.0)
add_library(larkspan_http_soup STATIC soup_http_client.cpp)
target_link_libraries(larkspan_http_soup PUBLIC larkspan_update PRIVATE PkgConfig::SOUP3)

# Against a loopback stand-in server that answers badly on purpose.
larkspan_unit_test(soup_http_client_tests SOURCES soup_http_client_test.cpp LIBS larkspan_http_soup)
if(TARGET soup_http_client_tests)
  target_compile_definitions(soup_http_client_tests PRIVATE
    LARKSPAN_PYTHON="${Python3_EXECUTABLE}"
    LARKSPAN_HOSTILE_SERVER="${PROJECT_SOURCE_DIR}/tests/http/hostile_server.py")
endif()
