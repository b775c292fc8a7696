# The command itself, its schema and migrations.
add_executable(kousuan-server
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/admin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/schema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
)
target_link_libraries(kousuan-server PRIVATE kousuan_server_parts PkgConfig::LIBPQ OpenSSL::Crypto)
# In the build tree's top, where the tests find it.
set_target_properties(kousuan-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
install(TARGETS kousuan-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
