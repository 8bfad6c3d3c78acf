add_executable(bench_unitscale ${CMAKE_CURRENT_LIST_DIR}/unitscale_main.cpp)
target_link_libraries(bench_unitscale PRIVATE talvo_mainwnd)
target_include_directories(bench_unitscale PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_unitscale PRIVATE TALVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
