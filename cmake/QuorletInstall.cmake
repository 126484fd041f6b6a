include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS quorlet EXPORT quorletTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorlet)
# The public headers that the folders listed (quorlet_public_headers), each
# in its folder under include/quorlet; internal headers are not installed.
get_property(quorlet_headers GLOBAL PROPERTY QUORLET_PUBLIC_HEADERS)
foreach(header IN LISTS quorlet_headers)
  get_filename_component(dir "${header}" DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorlet/${dir})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/quorlet.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorlet)

install(EXPORT quorletTargets NAMESPACE quorlet::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quorlet)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quorletConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quorletConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quorlet)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quorletConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quorletConfig.cmake ${PROJECT_BINARY_DIR}/quorletConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quorlet)
