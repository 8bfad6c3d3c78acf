# Playback benchmark: time from a play request to the first block reaching the device, and the
# processor time per second of audio played through the engine, worker and sound output.
add_executable(bench_playback ${CMAKE_CURRENT_LIST_DIR}/playback_bench.cpp)
target_link_libraries(bench_playback PRIVATE talvo_playback)
target_include_directories(bench_playback PRIVATE ${PROJECT_SOURCE_DIR})
