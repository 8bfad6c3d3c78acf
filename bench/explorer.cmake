# The archive explorer's list over a folder of 100,000 recordings and a tree of 1,000 folders.
add_executable(bench_explorer ${CMAKE_CURRENT_LIST_DIR}/explorer_bench.cpp)
target_link_libraries(bench_explorer PRIVATE talvo_archive)
