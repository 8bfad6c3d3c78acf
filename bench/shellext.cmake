# File-manager extensions: the cost of reading one recording's tag, and of a folder of 10,000
# recordings getting its columns with the page cache dropped first.
add_executable(bench_shellext ${CMAKE_CURRENT_LIST_DIR}/shellext_bench.cpp)
target_link_libraries(bench_shellext PRIVATE talvo_shellext benchmark::benchmark)
target_include_directories(bench_shellext PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_shellext PRIVATE
  TALVO_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
