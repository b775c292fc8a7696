# The command itself, its schema and migrations.
# Its commands in a library of their own, which the tests link to run the
# migrations with steps of their own.
add_library(kousuan_server_admin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/admin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/schema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
)
target_include_directories(kousuan_server_admin PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kousuan_server_admin PUBLIC kousuan_server_parts PkgConfig::LIBPQ OpenSSL::Crypto)
add_executable(kousuan-server ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(kousuan-server PRIVATE kousuan_server_admin)
# In the build tree's top, where the tests find it.
set_target_properties(kousuan-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
install(TARGETS kousuan-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
