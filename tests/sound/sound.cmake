# Tests of the sound stream, the segment ring, and sound fed through them end to end.
vv_add_test(NAME sound_stream_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoundStreamTest.cpp
  LIBS vv_sound
  LABELS sound)
vv_add_test(NAME sound_segment_ring_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoundSegmentRingTest.cpp
  LIBS vv_sound
  LABELS sound threads)
vv_add_test(NAME sound_e2e_feed_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2eSoundFeedTest.cpp
  LIBS vv_sound
  LABELS sound threads)
