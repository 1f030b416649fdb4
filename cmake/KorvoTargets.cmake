# The warning set every target of the project is built with.
function(korvo_set_warnings target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    $<$<BOOL:${KORVO_WERROR}>:-Werror>)
endfunction()

# A GoogleTest executable run under CTest.
function(korvo_add_test name)
  add_executable(${name} ${ARGN})
  korvo_set_warnings(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# One of the four libraries: real target korvo_<name>, alias korvo::<name>, installed and
# exported under the name <name>. Sources given means a static library, none an interface one.
function(korvo_add_library name)
  set(target korvo_${name})
  if(ARGN)
    add_library(${target} STATIC ${ARGN})
    # The Python module is a shared object that links the libraries.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(${target} PUBLIC cxx_std_23)
    korvo_set_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(${target} INTERFACE cxx_std_23)
  endif()
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  add_library(korvo::${name} ALIAS ${target})
  install(TARGETS ${target} EXPORT korvoTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()
