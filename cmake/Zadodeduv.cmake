# Shared build rules: warnings, sanitizers and the one-library-per-folder helper.

add_library(zd_options INTERFACE)
target_compile_options(zd_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(zd_options INTERFACE
  ZD_VERSION="${PROJECT_VERSION}")
if(ZD_SANITIZE)
  target_compile_options(zd_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(zd_options INTERFACE -fsanitize=address,undefined)
endif()

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

# zd_autogen_follows_sources(<target> <sources...>)
# Makes AUTOMOC notice files that a glob adds to or drops from <target>. With Ninja and Qt 6,
# moc reruns only when a file named in its depfile changes: the target's sources, what they
# include, and the list files of the folder. A file found by a glob changes none of them, so a
# new Q_OBJECT header stayed out of mocs_compilation.cpp (undefined vtable or typeinfo at link
# time) until the autogen folder was deleted. The glob's result goes into a file the folder
# includes, which makes it one of those list files; it is rewritten only when the list changes.
function(zd_autogen_follows_sources target)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.cmake")
  list(JOIN ARGN "\n# " lines)
  set(content "# Sources of ${target}; moc reruns when this list changes.\n# ${lines}\n")
  set(old "")
  if(EXISTS "${list_file}")
    file(READ "${list_file}" old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${list_file}" "${content}")
  endif()
  include("${list_file}")
endfunction()

# zd_add_library(<name> DEPS <targets...>)
# Builds one static library from every source under the calling folder, so adding a
# file never means editing a build file. Include paths are rooted at src/, so headers
# are included as "core/store/ZadodeduvDB.h".
function(zd_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  set(has_cpp FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${name} STATIC ${sources})
    zd_autogen_follows_sources(${name} ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC zd_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE zd_options ${ARG_DEPS})
  endif()
endfunction()

# zd_add_test_dir(<name> LIBS <targets...> [GUI])
# One test executable per tests/ folder, every *.cpp in it, each test discovered by CTest.
function(zd_add_test_dir name)
  cmake_parse_arguments(ARG "GUI" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT sources MATCHES "\\.cpp")
    return() # a folder whose tests have not been written yet
  endif()
  add_executable(zd_test_${name} ${sources})
  zd_autogen_follows_sources(zd_test_${name} ${sources})
  if(ARG_GUI)
    target_link_libraries(zd_test_${name} PRIVATE zd_test_main_gui)
  else()
    target_link_libraries(zd_test_${name} PRIVATE zd_test_main)
  endif()
  target_link_libraries(zd_test_${name} PRIVATE zd_test_support ${ARG_LIBS})
  # Tests find fixtures and peer scripts of the source tree through ZD_SOURCE_DIR.
  target_compile_definitions(zd_test_${name} PRIVATE ZD_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(zd_test_${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
