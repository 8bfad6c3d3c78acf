# GUI-thread cost of a long transfer queue: a thousand tasks whose workers post progress ticks.
add_executable(bench_transfer_queue ${CMAKE_CURRENT_LIST_DIR}/transfer_queue_main.cpp)
target_link_libraries(bench_transfer_queue PRIVATE talvo_ftp)
