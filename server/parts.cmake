# Rosters, certificates and the room file's text: plain functions the command
# calls, with no toolkit and no server.
add_library(kousuan_server_parts STATIC
  ${CMAKE_CURRENT_LIST_DIR}/roster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/certs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/roomfile.cpp
)
target_include_directories(kousuan_server_parts PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kousuan_server_parts PUBLIC OpenSSL::Crypto)

# The command's manual page goes wherever the command does.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/man/kousuan-server.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
