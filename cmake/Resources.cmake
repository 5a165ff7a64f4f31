# morvantis_resources(target NAME1 file1 [NAME2 file2 ...]): embeds the files into the target as
# raw-data resources that FindResourceData (platform/system/Resources.h) finds by name without
# regard to case. A file may be another target's output, such as $<TARGET_FILE:Rastovo>; the
# target is then built first and the resources are embedded again whenever a file changes.
# The target must link platform_system.
include_guard(GLOBAL)

function(morvantis_resources target)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ResourceTable.cmake)
  set(pairs ${ARGN})
  list(LENGTH pairs n)
  math(EXPR odd "${n} % 2")
  if(n EQUAL 0 OR odd)
    message(FATAL_ERROR "morvantis_resources(${target} NAME file ...) needs pairs of name and file")
  endif()
  set(args)
  set(depends)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET pairs ${i} name)
    list(GET pairs ${j} file)
    if(NOT name MATCHES "^[A-Za-z0-9_.-]+$")
      message(FATAL_ERROR "morvantis_resources: resource name '${name}' may hold letters, digits, '_', '.', '-'")
    endif()
    if(NOT IS_ABSOLUTE "${file}" AND NOT file MATCHES "^\\$<")
      set(file ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    endif()
    # Outputs of other targets: depend on the target as well as on its file.
    string(REGEX MATCHALL "\\$<TARGET_FILE:[^>]+>" genexes "${file}")
    foreach(g IN LISTS genexes)
      string(REGEX REPLACE "^\\$<TARGET_FILE:([^>]+)>$" "\\1" other "${g}")
      add_dependencies(${target} ${other})
      list(APPEND depends ${other})
    endforeach()
    list(APPEND args ${name} ${file})
    list(APPEND depends ${file})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -P ${script} ${out} ${target} ${args}
    DEPENDS ${depends} ${script}
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  # The table registers itself with platform_system, which the target links already (any
  # program does through its libraries); only the include path is added here.
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()
