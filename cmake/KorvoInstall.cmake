include(CMakePackageConfigHelpers)

install(EXPORT korvoTargets
  NAMESPACE korvo::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/korvo)

configure_package_config_file(cmake/korvoConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/korvoConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/korvo)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/korvoConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/korvoConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/korvoConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/korvo)

# The .pc file finds the prefix from its own folder, so the install can be moved.
file(RELATIVE_PATH KORVO_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(cmake/korvo.pc.in ${CMAKE_CURRENT_BINARY_DIR}/korvo.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/korvo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
