# DSP chain benchmarks: per-stage and whole-chain throughput (Google Benchmark), and a plain
# runner that processes one minute of audio (synthetic, or a raw file for the sox comparison in
# bench/compare_dsp.sh).
add_executable(bench_dsp ${CMAKE_CURRENT_LIST_DIR}/dsp_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/dsp_bench_common.h)
target_link_libraries(bench_dsp PRIVATE talvo_dsp benchmark::benchmark)
target_include_directories(bench_dsp PRIVATE ${PROJECT_SOURCE_DIR})

add_executable(bench_dsp_run ${CMAKE_CURRENT_LIST_DIR}/dsp_run.cpp ${CMAKE_CURRENT_LIST_DIR}/dsp_bench_common.h)
target_link_libraries(bench_dsp_run PRIVATE talvo_dsp)
target_include_directories(bench_dsp_run PRIVATE ${PROJECT_SOURCE_DIR})
# The C++ runtime linked in: loading the shared one costs this machine about 7 ms of processor
# time per process start, which the product pays once and sox (a C program) never, so it would
# be counted against the chain in every whole-process comparison.
target_link_options(bench_dsp_run PRIVATE -static-libstdc++ -static-libgcc)
