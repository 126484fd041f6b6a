# Compile options for our own targets only; CMAKE_CXX_FLAGS is left to the user.
function(quorlet_target_flags target)
  target_compile_options(${target} PRIVATE
    $<$<CONFIG:Release,RelWithDebInfo>:-O3>
    -march=${QUORLET_ARCH}
    # Results must not depend on contraction: votes round at exactly one half.
    -ffp-contract=off
    -Wall -Wextra)
  if(QUORLET_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# Tests and benchmarks: the same flags, without -Wextra noise from gtest macros.
function(quorlet_test_flags target)
  target_compile_options(${target} PRIVATE -march=${QUORLET_ARCH} -ffp-contract=off -Wall)
  if(QUORLET_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
