# Decoding speed of the ADPCM decoders; compare_g72x.sh sets it against ffmpeg.
add_executable(bench_codecs ${CMAKE_CURRENT_LIST_DIR}/codecs_bench.cpp)
target_link_libraries(bench_codecs PRIVATE talvo_codecs benchmark::benchmark)
target_compile_definitions(bench_codecs PRIVATE
  TALVO_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
