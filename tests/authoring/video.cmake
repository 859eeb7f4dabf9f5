# The bundled codec's encoder, checked with the bundled decoder.
vv_add_test(NAME vv_video_encoder_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VideoEncoderTest.cpp
  LIBS vv_authoring_video vv_video1
  LABELS authoring)
