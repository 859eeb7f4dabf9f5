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
  LIBS vv_rvxplay vv_rvxdemo vv_authoring_writer
  LABELS tools threads)
add_dependencies(rvxplayPlaybackTest rvxplay vv_plugins)
