# Signal generator: the cost of one second of 48 kHz stereo output (noise and both tones).
add_executable(bench_signalgen ${CMAKE_CURRENT_LIST_DIR}/signalgen_bench.cpp)
target_link_libraries(bench_signalgen PRIVATE talvo_dsp benchmark::benchmark)
target_include_directories(bench_signalgen PRIVATE ${PROJECT_SOURCE_DIR})
