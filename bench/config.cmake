add_executable(bench_config ${CMAKE_CURRENT_LIST_DIR}/config_bench.cpp)
target_link_libraries(bench_config PRIVATE talvo_config benchmark::benchmark)
target_include_directories(bench_config PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/config)
target_compile_definitions(bench_config PRIVATE TALVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# A whole session with a description of 20,000 pages against the simulated unit: connect, Apply
# and exit, each timed (bench_config_groups; prints the three times).
add_executable(bench_config_groups ${CMAKE_CURRENT_LIST_DIR}/config_groups_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/config/gui_main.cpp)
target_link_libraries(bench_config_groups PRIVATE talvo_config Qt6::Test GTest::gtest)
target_include_directories(bench_config_groups PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests
  ${PROJECT_SOURCE_DIR}/tests/config)
target_compile_definitions(bench_config_groups PRIVATE TALVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# The round trips alone: a bare client against the simulated unit, the floor under the session
# bench's connect and Apply (bench_config_round_trip_floor).
add_executable(bench_config_round_trip_floor ${CMAKE_CURRENT_LIST_DIR}/config_round_trip_floor.cpp)
target_link_libraries(bench_config_round_trip_floor PRIVATE talvo_config)
target_include_directories(bench_config_round_trip_floor PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_config_round_trip_floor PRIVATE TALVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
