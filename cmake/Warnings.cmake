# Our own code builds with every common warning on and treated as an error.
add_library(didfw_warnings INTERFACE)
target_compile_options(didfw_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Werror
    -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wconversion -Wsign-conversion -Wformat=2 -Wimplicit-fallthrough)
