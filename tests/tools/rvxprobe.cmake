# rvxprobe and rvxmake, run as binaries on movies made by the writer.
vv_add_test(NAME vv_rvxprobe_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rvxprobeTest.cpp
  LIBS vv_authoring_writer
  LABELS tools)
target_compile_definitions(vv_rvxprobe_test PRIVATE
  RVXPROBE_PATH="$<TARGET_FILE:rvxprobe>" RVXMAKE_PATH="$<TARGET_FILE:rvxmake>")
add_dependencies(vv_rvxprobe_test rvxprobe rvxmake)
