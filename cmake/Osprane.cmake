# Shared build helpers: output places, warnings, stand-in libraries, tests.

# Fixed output places: programs and tests in bin/, plug-ins in plugins/, stand-in libraries where the
# programs find them at run time (bin/ on Windows, where the loader looks beside the program; lib/ elsewhere).
set(OSP_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(OSP_PLUGIN_DIR ${CMAKE_BINARY_DIR}/plugins)
if(WIN32)
  set(OSP_LIB_DIR ${OSP_BIN_DIR})
else()
  set(OSP_LIB_DIR ${CMAKE_BINARY_DIR}/lib)
endif()
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${OSP_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${OSP_LIB_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/archive)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_BUILD_RPATH "$ORIGIN/../lib")

find_package(Threads REQUIRED)

# Boost is header-only here. Debian installs it under /usr/include, which a cross compiler must not see whole,
# so the build offers just the boost folder through a directory of its own.
if(NOT DEFINED OSP_BOOST_ROOT)
  set(OSP_BOOST_ROOT /usr/include)
endif()
if(NOT EXISTS ${OSP_BOOST_ROOT}/boost/version.hpp)
  message(FATAL_ERROR "Boost headers not found under ${OSP_BOOST_ROOT} (install libboost-dev)")
endif()
set(OSP_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${OSP_BOOST_INCLUDE})
file(CREATE_LINK ${OSP_BOOST_ROOT}/boost ${OSP_BOOST_INCLUDE}/boost SYMBOLIC)
add_library(osp_boost INTERFACE)
target_include_directories(osp_boost SYSTEM INTERFACE ${OSP_BOOST_INCLUDE})
target_compile_definitions(osp_boost INTERFACE BOOST_ALL_NO_LIB)

# stb's header-only picture code (Debian's libstb-dev). Its folder holds nothing but stb, so both builds may
# see it whole.
find_path(OSP_STB_INCLUDE stb_image_write.h PATHS /usr/include/stb NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT OSP_STB_INCLUDE)
  message(FATAL_ERROR "stb headers not found under /usr/include/stb (install libstb-dev)")
endif()
add_library(osp_stb INTERFACE)
target_include_directories(osp_stb SYSTEM INTERFACE ${OSP_STB_INCLUDE})

# nlohmann's header-only JSON (Debian's nlohmann-json3-dev), offered like Boost through a folder of its own.
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found under /usr/include (install nlohmann-json3-dev)")
endif()
set(OSP_JSON_INCLUDE ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${OSP_JSON_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${OSP_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(osp_json INTERFACE)
target_include_directories(osp_json SYSTEM INTERFACE ${OSP_JSON_INCLUDE})

# Every target of the project compiles with these warnings; the test command makes them errors for every
# preset (OSP_WARNINGS_AS_ERRORS), so a warning cannot land.
option(OSP_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
add_library(osp_warnings INTERFACE)
target_compile_options(osp_warnings INTERFACE -Wall -Wextra -Wwrite-strings -Wcast-qual)
if(OSP_WARNINGS_AS_ERRORS)
  target_compile_options(osp_warnings INTERFACE -Werror)
endif()

function(osp_add_subdirectories parent)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A stand-in for one of the host's (or Windows', or the SDK's) libraries: a shared library with its public
# headers under include/. On Windows the linker exports every symbol of a library that marks none itself.
#   osp_platform_library(NAME SOURCES ... [DEPS ...])
function(osp_platform_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(A_SOURCES)
    add_library(${name} SHARED ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC osp_boost Threads::Threads ${A_DEPS} PRIVATE osp_warnings)
    set_target_properties(${name} PROPERTIES PREFIX "lib")
    if(WIN32)
      set_target_properties(${name} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE osp_boost ${A_DEPS})
  endif()
endfunction()

# GoogleTest from the sources Debian installs, so that every preset (sanitizers and the cross build included)
# builds it with its own flags.
macro(osp_add_gtest)
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
      message(FATAL_ERROR "GoogleTest sources not found in /usr/src/googletest (install googletest)")
    endif()
    set(_osp_saved_rt ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
endmacro()

# One test program: all its cases run in one process (one process start per program keeps Wine runs short).
# Every program has the test-support library (Tests/Support).
#   osp_add_test(NAME name SOURCES ... [DEPS ...] [LABELS ...])
# (The name may also come first, without NAME.)
function(osp_add_test)
  set(args ${ARGN})
  list(GET args 0 first)
  if(NOT first STREQUAL "NAME")
    list(PREPEND args NAME)
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;LABELS" ${args})
  set(name ${A_NAME})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE gtest gmock gtest_main osp_warnings osp_test_support ${A_DEPS})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${OSP_BIN_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# Windows finds a program's DLLs beside it: the compiler's runtime goes into bin/ with the stand-ins.
if(WIN32 AND OSP_MINGW_RUNTIME_DLLS)
  file(MAKE_DIRECTORY ${OSP_BIN_DIR})
  file(COPY ${OSP_MINGW_RUNTIME_DLLS} DESTINATION ${OSP_BIN_DIR})
endif()
