# qel_add_server(NAME SOURCES... LIBS ...): a component loaded by path, named
# exactly as the catalog expects (no "lib" prefix: Qel.so).
function(qel_add_server name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

# qel_add_test(NAME SOURCES... LIBS... INCLUDES... DEFINES... DEPENDS...): one
# GoogleTest executable per area. Does nothing when tests are off, so callers
# pass include folders, definitions and dependencies here instead of setting
# them on a target that may not exist.
function(qel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES;DEFINES;DEPENDS" ${ARGN})
  if(NOT QEL_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(ARG_INCLUDES)
    target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  endif()
  if(ARG_DEFINES)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QEL_REGISTRY_DIR=${CMAKE_BINARY_DIR}/test-registry/${name}")
endfunction()

# qel_register_server(TARGET): after each link, registers the server in the
# build tree's registry (QEL_BUILD_REGISTRY) with regsvr; that registry also
# names the build's toolkit folder (target qel_build_registry). Call it in the
# folder that defines the server.
function(qel_register_server target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env QEL_REGISTRY_DIR=${QEL_BUILD_REGISTRY}
            $<TARGET_FILE:regsvr> -s $<TARGET_FILE:${target}>
    COMMENT "Registering ${target} in the build registry"
    VERBATIM)
  add_dependencies(${target} regsvr qel_build_registry)
endfunction()
