# Tests of the sample player.
vv_add_test(NAME StripQuotesTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StripQuotesTest.cpp ${CMAKE_SOURCE_DIR}/sample/StripQuotes.cpp
  LABELS sample)
# WinMain on the null screen and sound device, each run in a child process.
vv_add_test(NAME SampleWinMainTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SampleWinMainTest.cpp
  LIBS vv_sample vv_rvxdemo vv_authoring_writer
  LABELS sample threads)
add_dependencies(SampleWinMainTest vv_plugins)
