# Tests of the user-interface part of the platform layer: classes, windows, window data,
# message queues (across threads), injected input and message boxes.
if(NOT WIN32)
  vv_add_test(NAME user_windows_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/UserWindowsTest.cpp
    LIBS vv_platform LABELS platform threads)
  vv_add_test(NAME user_messages_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/UserMessagesTest.cpp
    LIBS vv_platform LABELS platform threads)
endif()
