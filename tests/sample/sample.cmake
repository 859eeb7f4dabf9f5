# Tests of the sample player.
vv_add_test(NAME StripQuotesTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StripQuotesTest.cpp ${CMAKE_SOURCE_DIR}/sample/StripQuotes.cpp
  LABELS sample)
