# Finds what the parts beyond the standard library need, and installs what is missing with
# apt-get when CMake runs as root, so that the README's commands build and test everything on
# a fresh machine. What cannot be had stops the configure with one line that names the Debian
# packages to install; nothing is left out silently. KORVO_STDLIB_ONLY builds what the standard
# library alone allows (the libraries, the self-check and their tests) and asks for nothing.
#
# Included from the top-level list file, so that the packages' imported targets are seen by
# every directory.

option(KORVO_STDLIB_ONLY
  "Build with the C++ standard library alone: no graph-file reader, korvo-hostx or Python module" OFF)
option(KORVO_INSTALL_MISSING "Install missing Debian packages with apt-get when configuring as root" ON)
if(KORVO_STDLIB_ONLY)
  set(KORVO_BUILD_PYTHON OFF)
endif()
set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter the module is built for")

# Sets korvo_missing to the Debian packages of what is not found, and korvo_hidden to those
# that CMAKE_DISABLE_FIND_PACKAGE_<name> hides (installing them cannot make them seen).
macro(korvo_find_dependencies)
  set(korvo_missing "")
  set(korvo_hidden "")
  if(NOT KORVO_STDLIB_ONLY)
    # The graph-file reader, and so korvo-hostx and the Python module, parse JSON with it.
    find_package(nlohmann_json 3 QUIET)
    if(NOT nlohmann_json_FOUND)
      list(APPEND korvo_missing nlohmann-json3-dev)
      if(CMAKE_DISABLE_FIND_PACKAGE_nlohmann_json)
        list(APPEND korvo_hidden nlohmann-json3-dev)
      endif()
    endif()
  endif()
  if(NOT KORVO_STDLIB_ONLY AND KORVO_BUILD_TESTS)
    # korvo-hostx's reports are tested in Debian's chromium, headless, driven through its
    # DevTools protocol with python3-websocket.
    find_program(KORVO_CHROMIUM chromium)
    if(NOT KORVO_CHROMIUM)
      list(APPEND korvo_missing chromium)
    endif()
    execute_process(COMMAND ${Python3_EXECUTABLE} -c "import websocket"
      RESULT_VARIABLE imported OUTPUT_QUIET ERROR_QUIET)
    if(NOT imported EQUAL 0)
      list(APPEND korvo_missing python3-websocket)
    endif()
  endif()
  if(KORVO_BUILD_PYTHON)
    find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
    if(NOT Python3_FOUND)
      list(APPEND korvo_missing python3-dev)
      if(CMAKE_DISABLE_FIND_PACKAGE_Python3)
        list(APPEND korvo_hidden python3-dev)
      endif()
    endif()
    find_package(pybind11 CONFIG QUIET)
    if(NOT pybind11_FOUND)
      list(APPEND korvo_missing pybind11-dev)
      if(CMAKE_DISABLE_FIND_PACKAGE_pybind11)
        list(APPEND korvo_hidden pybind11-dev)
      endif()
    endif()
    if(KORVO_BUILD_TESTS)
      # The Python tests run with numpy and pytest, and check the stubs with mypy's stubtest.
      foreach(module_package IN ITEMS "numpy=python3-numpy" "pytest=python3-pytest"
                                      "mypy.stubtest=python3-mypy")
        string(REPLACE "=" ";" module_package "${module_package}")
        list(GET module_package 0 module)
        list(GET module_package 1 package)
        execute_process(COMMAND ${Python3_EXECUTABLE} -c "import ${module}"
          RESULT_VARIABLE imported OUTPUT_QUIET ERROR_QUIET)
        if(NOT imported EQUAL 0)
          list(APPEND korvo_missing ${package})
        endif()
      endforeach()
    endif()
  endif()
endmacro()

korvo_find_dependencies()
if(korvo_missing)
  set(installable ${korvo_missing})
  if(korvo_hidden)
    list(REMOVE_ITEM installable ${korvo_hidden})
  endif()
  execute_process(COMMAND id -u OUTPUT_VARIABLE user_id OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
  find_program(KORVO_APT_GET apt-get)
  if(installable AND KORVO_INSTALL_MISSING AND user_id STREQUAL "0" AND KORVO_APT_GET)
    list(JOIN installable " " names)
    message(STATUS "Installing ${names} with apt-get")
    execute_process(COMMAND ${KORVO_APT_GET} update -qq RESULT_VARIABLE updated)
    if(updated EQUAL 0)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEBIAN_FRONTEND=noninteractive
                ${KORVO_APT_GET} install -y -qq ${installable}
        OUTPUT_QUIET)
    endif()
    korvo_find_dependencies()
  endif()
endif()
if(korvo_missing)
  list(JOIN korvo_missing " " names)
  if(user_id STREQUAL "0")
    set(install "apt-get install ${names}")
  else()
    set(install "sudo apt-get install ${names}")
  endif()
  # The leading space keeps CMake from folding the line.
  message(FATAL_ERROR " korvo: ${names} missing (korvo-hostx, the graph-file reader and the "
    "Python module need them): install with `${install}`, or build with the standard library "
    "alone: `cmake --workflow --preset stdlib` (-DKORVO_STDLIB_ONLY=ON)")
endif()
