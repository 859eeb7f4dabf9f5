# The sample player: library vv_sample (WinMain, SampleWindowProc, StripQuotes, so tests can run
# them in-process on the null devices) and the executable velvane-sample. On Windows WinMain is
# the program's own entry point; elsewhere main.cpp picks the SDL screen and sound and calls it.
add_library(vv_sample STATIC
  ${CMAKE_CURRENT_LIST_DIR}/StripQuotes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SampleWindowProc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinMain.cpp)
target_link_libraries(vv_sample PUBLIC vv_engine vv_platform vv_vocab)

if(WIN32)
  add_executable(velvane-sample WIN32
    ${CMAKE_CURRENT_LIST_DIR}/StripQuotes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SampleWindowProc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WinMain.cpp)
  target_link_libraries(velvane-sample PRIVATE vv_engine vv_platform vv_vocab)
else()
  add_executable(velvane-sample ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(velvane-sample PRIVATE vv_sample)
endif()
add_dependencies(velvane-sample vv_plugins)
