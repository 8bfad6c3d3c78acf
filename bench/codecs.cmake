# Decoding speed of the ADPCM decoders; compare_g72x.sh sets it against ffmpeg.
add_executable(bench_codecs ${CMAKE_CURRENT_LIST_DIR}/codecs_bench.cpp)
target_link_libraries(bench_codecs PRIVATE talvo_codecs benchmark::benchmark)
target_compile_definitions(bench_codecs PRIVATE
  TALVO_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")

# The same decoders as a whole process (file in, PCM out) for compare_g72x.sh.
add_executable(bench_codec_run ${CMAKE_CURRENT_LIST_DIR}/codec_run.cpp)
target_link_libraries(bench_codec_run PRIVATE talvo_codecs)
