talvo_test(melp_tests QT_FREE SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/melp_test.cpp DEPS talvo_codecs)
