# Tests of the demo movie maker.
vv_add_test(NAME rvxdemoTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rvxdemoTest.cpp
  LIBS vv_rvxdemo vv_engine
  LABELS tools threads)
