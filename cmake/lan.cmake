# The phone link: an HTTPS server on the local network (our own HTTP/1.1 reader over
# QTcpServer and QSslSocket).
find_package(Qt6 REQUIRED COMPONENTS Network)
target_link_libraries(velmora_core PUBLIC Qt6::Network)
