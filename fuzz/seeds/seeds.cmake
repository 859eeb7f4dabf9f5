# The seed corpora: fuzz_seeds writes <build>/fuzz/seeds/<target>/ with the project's own movie
# writers, at build time (nothing generated is kept in the tree).
add_executable(fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/SeedMaker.cpp)
vv_fuzz_harness_sources(${CMAKE_CURRENT_LIST_DIR}/SeedMaker.cpp)
target_link_libraries(fuzz_seeds PRIVATE vv_authoring_movie vv_rvxdemo)

set(VV_FUZZ_SEEDS ${CMAKE_BINARY_DIR}/fuzz/seeds)
add_custom_command(
  OUTPUT ${VV_FUZZ_SEEDS}/made
  COMMAND fuzz_seeds ${VV_FUZZ_SEEDS}
  COMMAND ${CMAKE_COMMAND} -E touch ${VV_FUZZ_SEEDS}/made
  DEPENDS fuzz_seeds
  COMMENT "Making the fuzz targets' seed corpora in fuzz/seeds"
  VERBATIM)
add_custom_target(fuzz_seed_corpora DEPENDS ${VV_FUZZ_SEEDS}/made)
add_dependencies(fuzzers fuzz_seed_corpora)
