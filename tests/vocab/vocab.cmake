vv_add_test(NAME vocab_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlayerParamsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ResultCodeTest.cpp
  LIBS vv_vocab
  LABELS engine)
