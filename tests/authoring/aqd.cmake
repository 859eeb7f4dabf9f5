# Tests of the AQD encoder and of the cutting of its streams into sound chunks.
vv_add_test(NAME aqd_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AqdEncoderTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SoundChunkerTest.cpp
  LIBS vv_authoring_aqd vv_adpcm
  LABELS sound authoring)
