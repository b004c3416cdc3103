# Compiler settings every target of the project shares: warnings are errors,
# and the sanitizer build instruments all of it, libraries and tests alike.
add_library(lanchat_build_flags INTERFACE)
target_compile_options(lanchat_build_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Werror)
target_compile_definitions(lanchat_build_flags INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

if(LANCHAT_SANITIZE)
  set(lanchat_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(lanchat_build_flags INTERFACE ${lanchat_sanitizers})
  target_link_options(lanchat_build_flags INTERFACE ${lanchat_sanitizers})
endif()

# ThreadSanitizer cannot share a process with AddressSanitizer. It slows code down less when
# optimised a little, and its reports keep their lines at -O1.
if(LANCHAT_TSAN)
  if(LANCHAT_SANITIZE)
    message(FATAL_ERROR "LANCHAT_TSAN and LANCHAT_SANITIZE need builds of their own")
  endif()
  target_compile_options(lanchat_build_flags INTERFACE -fsanitize=thread -O1 -fno-omit-frame-pointer)
  target_link_options(lanchat_build_flags INTERFACE -fsanitize=thread)
endif()

# The fuzz targets learn from the coverage of the libraries they call, so all code carries
# libFuzzer's instrumentation; the sanitizer runtime gives the other programs its hooks.
if(LANCHAT_FUZZ)
  if(NOT LANCHAT_SANITIZE)
    message(FATAL_ERROR "LANCHAT_FUZZ needs LANCHAT_SANITIZE")
  endif()
  target_compile_options(lanchat_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()

# A static library of one folder of the layout.
function(lanchat_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE lanchat_build_flags)
endfunction()
