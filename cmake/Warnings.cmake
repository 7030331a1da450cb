# Our own targets compile clean under -Wall -Wextra; call this on each of them.
function(velmor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
