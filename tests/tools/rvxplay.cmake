# Tests of rvxplay's command line and records.
vv_add_test(NAME rvxplayOptionsTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rvxplayOptionsTest.cpp
  LIBS vv_rvxplay_parts
  LABELS tools)
vv_add_test(NAME rvxplayFrameLogTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rvxplayFrameLogTest.cpp
  LIBS vv_rvxplay_parts
  LABELS tools threads)
