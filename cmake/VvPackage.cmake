# `cpack -G DEB` in the build folder: two Debian packages, velvane (the decoder libraries, the
# sample player, the tools, their man pages) and velvane-dev (headers, static libraries, the CMake
# package and velvane.pc). The runtime package's dependencies come from dpkg-shlibdeps; the
# development package needs the runtime one (the decoders a host loads) and the development
# packages of the libraries the static engine links.
set(CPACK_PACKAGE_NAME velvane)
set(CPACK_PACKAGE_VENDOR "Velvane")
set(CPACK_PACKAGE_CONTACT "Velvane developers <velvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME velvane)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME velvane-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "velvane (= ${PROJECT_VERSION}), libsdl2-dev, zlib1g-dev, pkg-config")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Velvane's decoder libraries, sample player and tools (rvxplay, rvxprobe, rvxdec, rvxdemo, rvxmake)")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Velvane's engine for hosts: headers, static libraries, CMake package and pkg-config file")
include(CPack)
