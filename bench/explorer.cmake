# The archive explorer's pane over a folder of 100,000 recordings and a tree of 1,000 folders,
# made by bench/make_recordings.py.
add_executable(bench_explorer ${CMAKE_CURRENT_LIST_DIR}/explorer_bench.cpp)
target_link_libraries(bench_explorer PRIVATE talvo_archive)
target_compile_definitions(bench_explorer PRIVATE TALVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
