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
