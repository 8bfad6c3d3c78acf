add_executable(bench_unitbars ${CMAKE_CURRENT_LIST_DIR}/unitbars_bench.cpp)
target_link_libraries(bench_unitbars PRIVATE talvo_unitpanels benchmark::benchmark)
