# Warnings for our own targets, as errors: a warning that nobody has to fix scrolls past in
# every build until it hides the one that matters. VELMORA_WERROR=OFF makes them plain warnings
# again, e.g. to see all of them at once under a newer compiler. Only targets that call
# velmora_warnings get these flags, so third-party sources (GoogleTest, built from source for
# the cross build) are compiled as their authors intend.
option(VELMORA_WERROR "Treat compiler warnings in Velmora's own targets as errors" ON)

function(velmora_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wshadow -Wno-unused-parameter>
    $<$<AND:$<BOOL:${VELMORA_WERROR}>,$<COMPILE_LANGUAGE:C,CXX>>:-Werror>)
  set_property(TARGET ${target} PROPERTY VELMORA_WARNINGS ON)
endfunction()

# Fails the configure step when a target compiled from our sources has not called
# velmora_warnings, so a new target cannot slip past -Werror. Directories outside the source
# tree (GoogleTest's) are not ours and are skipped.
function(velmora_check_warnings dir)
  get_property(source_dir DIRECTORY ${dir} PROPERTY SOURCE_DIR)
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${source_dir}" NORMALIZE ours)
  if(NOT ours)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(checked ${target} VELMORA_WARNINGS)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       AND NOT checked)
      message(FATAL_ERROR "Target ${target} (${source_dir}) does not call velmora_warnings(${target})")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    velmora_check_warnings(${subdir})
  endforeach()
endfunction()
