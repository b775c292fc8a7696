# The records at scale: the record window and the export over five years of
# fifty pupils, through the program on Qt's offscreen platform (with the
# program and Google Benchmark only).
if(TARGET kousuan_ui AND benchmark_FOUND)
  add_executable(records_scale_bench ${CMAKE_CURRENT_LIST_DIR}/records_scale_bench.cpp)
  target_link_libraries(records_scale_bench PRIVATE kousuan_ui kousuan_assets kousuan_sqlitestore benchmark::benchmark)
  target_compile_definitions(records_scale_bench PRIVATE KOUSUAN_BENCH_MODULES="$<TARGET_FILE_DIR:kousuan_store>")
  add_dependencies(records_scale_bench kousuan_store)
endif()
