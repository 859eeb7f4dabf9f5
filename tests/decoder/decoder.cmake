# Loader tests. They build stand-in decoder libraries into folders of their own under
# <build>/test-decoders/<case>/ (never into bin, where the bundled decoders live) and point the
# loader there through its search-directory seam. One of them starts and stops the decoder's
# users on several threads, hence `threads`.
set(_vv_tp_root ${CMAKE_BINARY_DIR}/test-decoders)

# vv_test_plugin(TARGET dir file-name variant init-result [NO_CLEANUP] [SIZED])
function(vv_test_plugin target dir name variant init_result)
  cmake_parse_arguments(P "NO_CLEANUP;SIZED" "" "" ${ARGN})
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/TestPlugin.cpp)
  target_compile_definitions(${target} PRIVATE TP_VARIANT=${variant} TP_INIT_RESULT=${init_result}
    $<$<BOOL:${P_NO_CLEANUP}>:TP_NO_CLEANUP> $<$<BOOL:${P_SIZED}>:TP_SIZED>)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name} SUFFIX ".DLL"
    CXX_VISIBILITY_PRESET hidden LIBRARY_OUTPUT_DIRECTORY ${_vv_tp_root}/${dir})
endfunction()

vv_test_plugin(vv_tp_full_640 full VV6_640x16 1 7)
vv_test_plugin(vv_tp_full_640_plain full VV6_640 2 7)
vv_test_plugin(vv_tp_full_512 full VV6_512x16 3 1)
vv_test_plugin(vv_tp_full_320 full VV6_320x16 4 1)
vv_test_plugin(vv_tp_sized_1024 full VV6_1024x16 5 1 SIZED)
vv_test_plugin(vv_tp_plain_800 plain800 VV6_800 6 1)
vv_test_plugin(vv_tp_nocleanup_640 nocleanup VV6_640x16 7 1 NO_CLEANUP)
vv_test_plugin(vv_tp_initfails_640 initfails VV6_640x16 8 0)
file(MAKE_DIRECTORY ${_vv_tp_root}/empty)

vv_add_test(NAME vv_decoder_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DecoderPluginTest.cpp
  LIBS vv_decoder
  LABELS decoder threads)
target_compile_definitions(vv_decoder_tests PRIVATE VV_TEST_DECODER_DIR="${_vv_tp_root}")
add_dependencies(vv_decoder_tests vv_tp_full_640 vv_tp_full_640_plain vv_tp_full_512 vv_tp_full_320
  vv_tp_sized_1024 vv_tp_plain_800 vv_tp_nocleanup_640 vv_tp_initfails_640)
