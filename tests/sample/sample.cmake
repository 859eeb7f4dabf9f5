# Tests of the sample player.
vv_add_test(NAME StripQuotesTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StripQuotesTest.cpp ${CMAKE_SOURCE_DIR}/sample/StripQuotes.cpp
  LABELS sample)
# WinMain on the null screen and sound device, each run in a child process.
vv_add_test(NAME SampleWinMainTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SampleWinMainTest.cpp
  LIBS vv_sample vv_rvxdemo vv_authoring_movie vv_authoring_writer
  LABELS sample threads)
add_dependencies(SampleWinMainTest vv_plugins)
# The sample player on a real X screen (Xvfb), keys sent with xdotool, screenshots read with
# ImageMagick; skipped (status 77) where Xvfb cannot start.
add_test(NAME SampleXvfbTest
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/with-xvfb.sh --size 1280x720x24
          ${CMAKE_CURRENT_LIST_DIR}/sample_xvfb_test.sh ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(SampleXvfbTest PROPERTIES LABELS "sample;xvfb" SKIP_RETURN_CODE 77 TIMEOUT 300)
# The velvane-sample executable itself, without a display.
vv_add_test(NAME SampleMainTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SampleMainTest.cpp
  LIBS vv_rvxdemo
  LABELS sample threads)
add_dependencies(SampleMainTest velvane-sample vv_plugins)
