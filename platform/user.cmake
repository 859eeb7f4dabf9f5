# The user-interface part of the platform layer: window classes, windows, window data,
# per-thread message queues, cursor and message boxes.
target_sources(vv_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UserWindowTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserMessageQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserMessages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserMessageBox.cpp)
