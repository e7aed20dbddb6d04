# The phone link: an HTTPS server on the local network (Qt HttpServer over QSslServer).
find_package(Qt6 REQUIRED COMPONENTS Network HttpServer)
target_link_libraries(velmora_core PUBLIC Qt6::Network Qt6::HttpServer)
