# fuzz_sound: the sound path as the scheduler drives it, from the movie header's sound byte and
# the sound chunks' payloads. The scheduler's sizing is compiled in from its source.
vv_add_fuzzer(NAME sound
  HARNESS ${CMAKE_CURRENT_LIST_DIR}/SoundPathFuzzer.cpp
  SOURCES ${CMAKE_SOURCE_DIR}/engine/SoundBlockSizing.cpp
  LIBS vv_adpcm vv_vocab)
