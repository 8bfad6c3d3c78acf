# Download throughput of the own FTP client; bench/compare_ftp.sh sets it against curl.
add_executable(bench_ftp_download ${CMAKE_CURRENT_LIST_DIR}/ftp_download_main.cpp)
target_link_libraries(bench_ftp_download PRIVATE talvo_ftp)
