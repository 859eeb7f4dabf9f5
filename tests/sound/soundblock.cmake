# Tests of the sound blocks: the sizing of the first sound chunk, the blocks of later chunks, and
# the opening and decode-and-fill that the engine and rvxdec share.
vv_add_test(NAME sound_block_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoundBlockTest.cpp
  LIBS vv_sound_block
  LABELS sound)
