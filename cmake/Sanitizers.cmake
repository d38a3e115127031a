# The sanitizer build instruments everything, third-party code compiled here included, so that
# AddressSanitizer sees every allocation and UndefinedBehaviorSanitizer stops at the first report.
if(DIDFW_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Fuzzing instruments every object for coverage; only the fuzz targets link the fuzzer's main().
if(DIDFW_BUILD_FUZZERS)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
