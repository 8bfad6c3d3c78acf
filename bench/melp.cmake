add_executable(bench_melp ${CMAKE_CURRENT_LIST_DIR}/melp_bench.cpp)
target_link_libraries(bench_melp PRIVATE talvo_codecs benchmark::benchmark)
target_compile_definitions(bench_melp PRIVATE
  TALVO_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
