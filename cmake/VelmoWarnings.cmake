# Every first-party target gets the same strict warning set; warnings are errors.
add_library(velmo_warnings INTERFACE)
target_compile_options(velmo_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wimplicit-fallthrough -Wswitch-enum -Werror
    # GCC 12 also warns when a designated initializer leaves members to their defaults.
    -Wno-missing-field-initializers)
