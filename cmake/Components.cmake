# Every installed program and server carries the project version as a small
# ELF note, so the installer compares versions without loading the file.
set(QEL_VERSION_NOTE ${CMAKE_BINARY_DIR}/version_note.c)
set(qel_version_parts)
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND qel_version_parts 0)
  else()
    list(APPEND qel_version_parts ${PROJECT_VERSION_${part}})
  endif()
endforeach()
list(GET qel_version_parts 0 qel_major)
list(GET qel_version_parts 1 qel_minor)
list(GET qel_version_parts 2 qel_release)
list(GET qel_version_parts 3 qel_build)
file(CONFIGURE OUTPUT ${QEL_VERSION_NOTE} CONTENT
  "#define QEL_VERSION_MAJOR ${qel_major}\n#define QEL_VERSION_MINOR ${qel_minor}\n#define QEL_VERSION_RELEASE ${qel_release}\n#define QEL_VERSION_BUILD ${qel_build}\n#include \"${CMAKE_CURRENT_LIST_DIR}/version_note.c\"\n")

# qel_add_server(NAME SOURCES... LIBS ... [NO_INSTALL]): a component loaded by
# path, named exactly as the catalog expects (no "lib" prefix: Qel.so), and
# installed into the toolkit folder (lib/) unless it is a test's own.
function(qel_add_server name)
  cmake_parse_arguments(ARG "NO_INSTALL" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES} ${QEL_VERSION_NOTE})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  # Installed into lib/ or, by the installer, into the toolkit folder lib/qel:
  # either way the runtime's libraries are found.
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/../${QEL_INSTALL_LIBDIR};$ORIGIN/..")
  if(NOT ARG_NO_INSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION ${QEL_INSTALL_LIBDIR})
  endif()
endfunction()

# qel_install_program(TARGET): a program of the suite, installed into bin/.
function(qel_install_program target)
  target_sources(${target} PRIVATE ${QEL_VERSION_NOTE})
  install(TARGETS ${target} RUNTIME DESTINATION ${QEL_INSTALL_BINDIR})
endfunction()

# qel_add_test(NAME SOURCES... LIBS... INCLUDES... DEFINES... DEPENDS... [LOCK name]): one
# GoogleTest executable per area. Does nothing when tests are off, or under
# ThreadSanitizer outside QEL_THREADED_AREAS, so callers pass include folders,
# definitions and dependencies here instead of setting them on a target that
# may not exist.
function(qel_add_test name)
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;LIBS;INCLUDES;DEFINES;DEPENDS" ${ARGN})
  if(NOT QEL_BUILD_TESTS)
    return()
  endif()
  if(QEL_SANITIZE_THREAD)
    file(RELATIVE_PATH area ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(threaded FALSE)
    foreach(prefix ${QEL_THREADED_AREAS})
      if(area STREQUAL prefix OR area MATCHES "^${prefix}/")
        set(threaded TRUE)
      endif()
    endforeach()
    if(NOT threaded)
      return()
    endif()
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
  # LOCK names a resource its tests never share with another test holding it.
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QEL_REGISTRY_DIR=${CMAKE_BINARY_DIR}/test-registry/${name}" ${lock})
  # The whole program in one process as well (label "whole"): ctest runs one
  # case a process, which hides a case that leans on another's leftovers.
  add_test(NAME ${name}_whole COMMAND ${name})
  set_tests_properties(${name}_whole PROPERTIES LABELS whole
    ENVIRONMENT "QEL_REGISTRY_DIR=${CMAKE_BINARY_DIR}/test-registry/${name}_whole" ${lock})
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

# qel_add_fuzzer(NAME SOURCES... INCLUDES... [LIBRARY_SOURCES...] CORPUS_TOOL target [SECONDS n]):
# a libFuzzer target built with clang beside the main build (its sources must
# stand alone: no other target of the tree is linked), and a test that runs it
# for a bounded time from the seeded corpus that CORPUS_TOOL writes into the
# folder it is given. LIBRARY_SOURCES are compiled one by one with the same
# sanitizers into an archive the fuzzer links, so only the objects it reaches
# are linked and whole source folders may be given. A crash fails the test and
# leaves its input in build/fuzz/NAME/. Skipped in the sanitizer builds (the
# fuzzer carries its own sanitizers) and when clang is missing.
function(qel_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS_TOOL;SECONDS" "SOURCES;INCLUDES;LIBRARY_SOURCES" ${ARGN})
  if(NOT QEL_BUILD_TESTS OR QEL_SANITIZE OR QEL_SANITIZE_THREAD)
    return()
  endif()
  find_program(QEL_CLANGXX NAMES clang++ clang++-14)
  if(NOT QEL_CLANGXX)
    message(STATUS "clang++ not found: ${name} is not built")
    return()
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 60)
  endif()
  # Through ccache like the main build, when it is there.
  if(NOT QEL_CCACHE)
    set(QEL_CCACHE)
  endif()
  set(folder ${CMAKE_BINARY_DIR}/fuzz/${name})
  set(binary ${QEL_TOOLKIT_DIR}/${name})
  # The compiler writes into these folders but makes none: Ninja creates
  # output folders itself, Makefiles do not.
  file(MAKE_DIRECTORY ${folder}/objects ${QEL_TOOLKIT_DIR})
  set(flags)
  foreach(dir ${ARG_INCLUDES})
    list(APPEND flags -I${dir})
  endforeach()
  set(archive)
  set(link)
  if(ARG_LIBRARY_SOURCES)
    set(objects)
    foreach(source ${ARG_LIBRARY_SOURCES})
      file(RELATIVE_PATH id ${CMAKE_SOURCE_DIR} ${source})
      string(MAKE_C_IDENTIFIER ${id} id)
      set(object ${folder}/objects/${id}.o)
      # Warnings are the main build's business.
      add_custom_command(OUTPUT ${object}
        COMMAND ${QEL_CCACHE} ${QEL_CLANGXX} -std=c++20 -g -O1 -w -fsanitize=fuzzer-no-link,address,undefined
                -fno-sanitize-recover=undefined ${flags} -c ${source} -MD -MF ${object}.d -o ${object}
        DEPENDS ${source}
        DEPFILE ${object}.d
        COMMAND_EXPAND_LISTS VERBATIM)
      list(APPEND objects ${object})
    endforeach()
    set(archive ${folder}/lib${name}.a)
    add_custom_command(OUTPUT ${archive}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
      COMMAND ${CMAKE_AR} qcs ${archive} ${objects}
      DEPENDS ${objects}
      COMMAND_EXPAND_LISTS VERBATIM)
    # The runtime's class activation loads servers.
    set(link ${archive} -ldl)
  endif()
  add_custom_command(OUTPUT ${binary}
    COMMAND ${QEL_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            ${flags} ${ARG_SOURCES} ${link} -MD -MF ${binary}.d -o ${binary}
    DEPENDS ${ARG_SOURCES} ${archive}
    DEPFILE ${binary}.d
    COMMENT "Building fuzzer ${name} with clang"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${binary})
  add_test(NAME ${name}_corpus COMMAND ${ARG_CORPUS_TOOL} ${folder}/corpus)
  set_tests_properties(${name}_corpus PROPERTIES FIXTURES_SETUP ${name}_corpus)
  add_test(NAME ${name}
    COMMAND ${binary} -max_total_time=${ARG_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
            -artifact_prefix=${folder}/ ${folder}/corpus)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name}_corpus LABELS fuzz
                       TIMEOUT ${ARG_SECONDS}0)
endfunction()

# qel_add_benchmark(NAME SOURCES... LIBS ... INCLUDES ...): a Google Benchmark
# program, built when benchmarks are on and the library is installed.
function(qel_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT QEL_BUILD_BENCHMARKS)
    return()
  endif()
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
