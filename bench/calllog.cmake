add_executable(bench_calllog ${CMAKE_CURRENT_LIST_DIR}/calllog_bench.cpp)
target_link_libraries(bench_calllog PRIVATE talvo_mainwnd)
