# Download throughput of the own FTP client; bench/compare_ftp.sh sets it against curl.
add_executable(bench_ftp_download ${CMAKE_CURRENT_LIST_DIR}/ftp_download_main.cpp)
target_link_libraries(bench_ftp_download PRIVATE talvo_ftp)

# Download throughput and first-block time of the system FTP path; bench/compare_sysftp.sh sets it
# against curl on vsftpd.
add_executable(bench_sysftp_download ${CMAKE_CURRENT_LIST_DIR}/sysftp_download_main.cpp)
target_link_libraries(bench_sysftp_download PRIVATE talvo_platform_inet)

# Time to the first block of a play from FTP through the play reader.
add_executable(bench_ftp_play_start ${CMAKE_CURRENT_LIST_DIR}/ftp_play_start_main.cpp)
target_link_libraries(bench_ftp_play_start PRIVATE talvo_ftp)

# The FTP browser's listing of a big folder in the main frame; bench/compare_ftp_browser.sh sets
# it against curl --list-only.
add_executable(bench_ftp_browser ${CMAKE_CURRENT_LIST_DIR}/ftp_browser_main.cpp)
target_link_libraries(bench_ftp_browser PRIVATE talvo_mainwnd)

# Uploads with the upload workers of both paths (own client, system FTP) and their cancel time;
# bench/compare_ftp.sh sets them against curl -T.
add_executable(bench_ftp_upload ${CMAKE_CURRENT_LIST_DIR}/ftp_upload_main.cpp)
target_link_libraries(bench_ftp_upload PRIVATE talvo_ftp)
