# Tests of the ADPCM library.
vv_add_test(NAME adpcm_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AdpcmTest.cpp
  LIBS vv_adpcm
  LABELS sound)
