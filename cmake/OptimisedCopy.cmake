# add_optimised_copy(TARGET SUFFIX OPTIONS...) makes TARGET<SUFFIX>: the same
# static library, from the same sources with the same include folders,
# definitions and options, and OPTIONS besides (such as -O2), linked to the
# copies of the project's static libraries that TARGET links (made as
# needed) and to everything else TARGET links as it is.
#
# The sanitized test build is unoptimised so that a report points at the line
# that did it; a test that runs the programs for millions of keys still wants
# them optimised, sanitizers and all, without a second build tree.
function(add_optimised_copy target suffix)
  set(copy ${target}${suffix})
  if(TARGET ${copy})
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "STATIC_LIBRARY")
    message(FATAL_ERROR "add_optimised_copy: ${target} is no static library")
  endif()
  set(options ${ARGN})

  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(compiled)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.(c|cc|cpp)$")
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
      list(APPEND compiled ${source})
    endif()
  endforeach()
  add_library(${copy} STATIC ${compiled})
  # What the original's rules make for its sources (the screen font) is made
  # before the copy is compiled.
  add_dependencies(${copy} ${target})

  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
                   INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS
                   INTERFACE_LINK_OPTIONS)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${copy} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  # The copy has this folder's options already; the original's own come on top.
  get_target_property(own_options ${target} COMPILE_OPTIONS)
  if(own_options)
    get_directory_property(folder_options COMPILE_OPTIONS)
    if(folder_options)
      list(REMOVE_ITEM own_options ${folder_options})
    endif()
    target_compile_options(${copy} PRIVATE ${own_options})
  endif()
  target_compile_options(${copy} PRIVATE ${options})

  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(NOT links)
    set(links)
  endif()
  if(NOT interface)
    set(interface)
  endif()
  foreach(link IN LISTS links)
    set(linked ${link})
    if(TARGET ${link})
      get_target_property(imported ${link} IMPORTED)
      get_target_property(link_type ${link} TYPE)
      if(NOT imported AND link_type STREQUAL "STATIC_LIBRARY")
        add_optimised_copy(${link} ${suffix} ${options})
        set(linked ${link}${suffix})
      endif()
    endif()
    if(link IN_LIST interface)
      target_link_libraries(${copy} PUBLIC ${linked})
    else()
      target_link_libraries(${copy} PRIVATE ${linked})
    endif()
  endforeach()
endfunction()
