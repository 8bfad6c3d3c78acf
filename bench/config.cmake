add_executable(bench_config ${CMAKE_CURRENT_LIST_DIR}/config_bench.cpp)
target_link_libraries(bench_config PRIVATE talvo_config benchmark::benchmark)
target_include_directories(bench_config PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/config)
target_compile_definitions(bench_config PRIVATE TALVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
