# The movie writer, the source of every movie fixture of the tests.
vv_add_test(NAME vv_authoring_writer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MovieWriterTest.cpp
  LIBS vv_authoring_writer
  LABELS authoring)
