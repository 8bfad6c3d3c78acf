# The play bars' periodic work while a recording plays: every 50 ms the panel's refresh, the
# position slider and text, and the level meter, painted. Reported as the share of one core.
add_executable(bench_playpanel ${CMAKE_CURRENT_LIST_DIR}/playpanel_bench.cpp)
target_link_libraries(bench_playpanel PRIVATE talvo_mainwnd benchmark::benchmark)
target_include_directories(bench_playpanel PRIVATE ${PROJECT_SOURCE_DIR})
