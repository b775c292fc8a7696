# Checks the committed hit-effect picture, assets/burst.gif, for the layout the
# game's player expects. Included from tests/CMakeLists.txt; GTest is found by
# the top level.
find_package(GIF REQUIRED)
include(GoogleTest)

add_executable(burst_asset_test ${CMAKE_CURRENT_LIST_DIR}/burst_asset_test.cpp)
target_compile_definitions(burst_asset_test PRIVATE
  KOUSUAN_BURST_GIF="${CMAKE_SOURCE_DIR}/assets/burst.gif")
target_link_libraries(burst_asset_test PRIVATE GTest::gtest_main GIF::GIF)
gtest_discover_tests(burst_asset_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS check)
