# Public headers: what code that links the library includes, that is
# quorlet.h and everything it includes in turn. Each folder lists its own
# with quorlet_public_headers(); cmake/QuorletInstall.cmake installs the list
# under include/quorlet, keeping the folder. Headers left out (template bodies
# in *-inl.h, helpers shared inside a module) stay in the source tree.
function(quorlet_public_headers)
  foreach(header IN LISTS ARGN)
    if(IS_ABSOLUTE "${header}" OR NOT EXISTS "${PROJECT_SOURCE_DIR}/${header}")
      message(FATAL_ERROR "quorlet_public_headers: '${header}' is not a file relative to ${PROJECT_SOURCE_DIR}")
    endif()
    if(header MATCHES "-inl\\.h$")
      message(FATAL_ERROR "quorlet_public_headers: '${header}' holds template bodies and is never installed")
    endif()
    set_property(GLOBAL APPEND PROPERTY QUORLET_PUBLIC_HEADERS "${header}")
  endforeach()
endfunction()
