# Sanitizer builds (Linux, clang): VELMORA_SANITIZE=address gives AddressSanitizer with
# UndefinedBehaviorSanitizer, =thread gives ThreadSanitizer. Every target compiled after this
# file is included gets the instrumentation.
#
# The plug-in is dlopen'ed by the programs that test it, so exactly one copy of the sanitizer
# runtime may exist in a process: the one in the executable. Only executables link it (clang's
# default for shared objects); the module keeps undefined __asan_* / __tsan_* / __ubsan_*
# references that the executable's runtime resolves when the module is loaded. That is why the
# module's --no-undefined is dropped in these builds (VELMORA_SANITIZE_MODULE_RELAXED).
set(VELMORA_SANITIZE "" CACHE STRING "Sanitizer build: address (ASan + UBSan), thread (TSan) or empty")
set_property(CACHE VELMORA_SANITIZE PROPERTY STRINGS "" address thread)

# The path of one of clang's runtime archives (libclang_rt.<name>-x86_64.a) in <out>, or empty
# when the compiler is not clang or does not ship it.
function(velmora_clang_runtime name out)
  set(${out} "" PARENT_SCOPE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR WIN32 OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.${name}-x86_64.a
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

set(VELMORA_SANITIZE_MODULE_RELAXED OFF)
if(NOT VELMORA_SANITIZE)
  return()
endif()

if(WIN32 OR CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "VELMORA_SANITIZE is for native Linux builds only")
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VELMORA_SANITIZE needs clang for C and C++ (the presets asan and tsan set it)")
endif()

if(VELMORA_SANITIZE STREQUAL "address")
  # Every finding stops the program: a report that scrolls past in a passing run helps no one.
  set(velmora_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  set(velmora_sanitize_link -fsanitize=address,undefined)
elseif(VELMORA_SANITIZE STREQUAL "thread")
  set(velmora_sanitize_flags -fsanitize=thread)
  # clang++ adds TSan's operator new and delete as a whole archive, which clashes with programs
  # that replace those operators themselves (the module tests count allocations so). The C
  # runtime alone is linked the way the driver links it; operator new and delete then end in
  # malloc and free, which it intercepts all the same.
  velmora_clang_runtime(tsan velmora_tsan_runtime)
  if(NOT velmora_tsan_runtime)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ThreadSanitizer runtime (libclang-rt-*-dev)")
  endif()
  set(velmora_sanitize_link
    -Wl,--whole-archive ${velmora_tsan_runtime} -Wl,--no-whole-archive
    -Wl,--dynamic-list=${velmora_tsan_runtime}.syms
    -Wl,--push-state,--no-as-needed -lpthread -lrt -lm -ldl -lresolv -Wl,--pop-state)
else()
  message(FATAL_ERROR "VELMORA_SANITIZE must be address, thread or empty, not '${VELMORA_SANITIZE}'")
endif()
# Whole stacks in every report, cheaply.
list(APPEND velmora_sanitize_flags -fno-omit-frame-pointer)

if(VELMORA_SANITIZE STREQUAL "address")
  # Preloaded by scripts/sanitizer-tests.sh; the file says why. Defined before the flags below,
  # since the uninstrumented programs of a run (the X server, shells) load it too.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VELMORA_RESIDENT REQUIRED IMPORTED_TARGET
    cairo cairo-ft cairo-xlib fontconfig freetype2 x11)
  add_library(velmora_asan_resident SHARED ${CMAKE_CURRENT_SOURCE_DIR}/scripts/sanitizers/resident.c)
  target_link_libraries(velmora_asan_resident PRIVATE PkgConfig::VELMORA_RESIDENT)
  velmora_warnings(velmora_asan_resident)
  # Every library is the point, used or not.
  target_link_options(velmora_asan_resident PRIVATE -Wl,--no-as-needed)
  set_target_properties(velmora_asan_resident PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

add_compile_options(${velmora_sanitize_flags})
# The runtime goes into executables only; shared objects and modules stay without a copy.
list(JOIN velmora_sanitize_link " " velmora_sanitize_link_text)
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${velmora_sanitize_link_text}")

set(VELMORA_SANITIZE_MODULE_RELAXED ON)
message(STATUS "Sanitizer build: ${VELMORA_SANITIZE}")
