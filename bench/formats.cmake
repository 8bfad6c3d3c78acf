# One minute of each recording format through the converter's Convert, beside libmad's and
# libFLAC's own decoding of the same data; compare_formats.sh sets it against ffmpeg.
add_executable(bench_formats ${CMAKE_CURRENT_LIST_DIR}/formats_bench.cpp)
target_link_libraries(bench_formats PRIVATE talvo_playback_formats benchmark::benchmark)
target_include_directories(bench_formats PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_formats PRIVATE
  TALVO_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")

# The converter as a whole process (file in, PCM out) for compare_formats.sh.
add_executable(bench_formats_run ${CMAKE_CURRENT_LIST_DIR}/formats_run.cpp)
target_link_libraries(bench_formats_run PRIVATE talvo_playback_formats)
target_include_directories(bench_formats_run PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_formats_run PRIVATE
  TALVO_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")

# libmad alone as a whole process, the anchor of the MP3 glue's share in compare_formats.sh.
add_executable(bench_mad_run ${CMAKE_CURRENT_LIST_DIR}/mad_run.cpp)
target_link_libraries(bench_mad_run PRIVATE talvo_codecs mad)
target_include_directories(bench_mad_run PRIVATE ${PROJECT_SOURCE_DIR})

# The MP3 glue's share in one process, converter and libmad alone taking turns block by block.
add_executable(bench_mp3_glue_run ${CMAKE_CURRENT_LIST_DIR}/mp3_glue_run.cpp)
target_link_libraries(bench_mp3_glue_run PRIVATE talvo_playback_formats mad)
target_include_directories(bench_mp3_glue_run PRIVATE ${PROJECT_SOURCE_DIR}/tests)
