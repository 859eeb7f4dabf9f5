# fuzz_sound: the sound path as the scheduler drives it, from the movie header's sound byte and
# the sound chunks' payloads, through the sound blocks the scheduler and rvxdec share.
vv_add_fuzzer(NAME sound
  HARNESS ${CMAKE_CURRENT_LIST_DIR}/SoundPathFuzzer.cpp
  LIBS vv_sound_block vv_adpcm vv_vocab)
