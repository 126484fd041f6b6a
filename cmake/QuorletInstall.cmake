include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS quorlet EXPORT quorletTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorlet)
# Public headers only: the template bodies (*-inl.h) stay inside the build.
foreach(dir core search vote knn)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorlet/${dir}
    FILES_MATCHING PATTERN "*.h" PATTERN "*-inl.h" EXCLUDE)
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
