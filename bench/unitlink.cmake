add_executable(bench_unitlink ${CMAKE_CURRENT_LIST_DIR}/unitlink_bench.cpp)
target_link_libraries(bench_unitlink PRIVATE talvo_unitlink talvo_codecs)
target_include_directories(bench_unitlink PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_unitlink PRIVATE TALVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
