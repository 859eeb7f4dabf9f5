# Tests of rvxplay's command line and records.
vv_add_test(NAME rvxplayOptionsTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rvxplayOptionsTest.cpp
  LIBS vv_rvxplay_parts
  LABELS tools)
vv_add_test(NAME rvxplayFrameLogTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rvxplayFrameLogTest.cpp
  LIBS vv_rvxplay_parts
  LABELS tools threads)
# Plays movies made at test time through the rvxplay executable and in-process on the null devices.
vv_add_test(NAME rvxplayPlaybackTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rvxplayPlaybackTest.cpp
  LIBS vv_rvxplay vv_rvxdemo vv_authoring_movie vv_authoring_writer vv_authoring_aqd vv_decoder ZLIB::ZLIB
  LABELS tools threads)
add_dependencies(rvxplayPlaybackTest rvxplay vv_plugins)
# rvxplay in a window on a real X screen (Xvfb); skipped (status 77) where Xvfb cannot start.
add_test(NAME rvxplayXvfbTest
  COMMAND ${CMAKE_SOURCE_DIR}/tests/sample/with-xvfb.sh --size 1280x720x24
          ${CMAKE_CURRENT_LIST_DIR}/rvxplay_xvfb_test.sh ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(rvxplayXvfbTest PROPERTIES LABELS "tools;xvfb" SKIP_RETURN_CODE 77 TIMEOUT 300)
