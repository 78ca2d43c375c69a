# What an embedder links: the runtime with the network kit, as a static library, and the two ways to find it.
# kob.pc and kobConfig.cmake hold no path of this machine: both find the tree from where they lie, and the libraries
# beneath the runtime through pkg-config or CMake at the user's side.
# Objects compiled for link-time optimisation hold code that only this compiler reads. The library gets them
# optimised together into one object of machine code, which any compiler and linker take.
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
    set(relocatable_options -flinker-output=nolto-rel)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL Clang)
    set(relocatable_options -fuse-ld=lld -Wl,--thinlto-jobs=4)
endif()
if(CMAKE_INTERPROCEDURAL_OPTIMIZATION AND DEFINED relocatable_options)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
    separate_arguments(link_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
    set(runtime_object ${PROJECT_BINARY_DIR}/kobRuntime.o)
    add_custom_command(OUTPUT ${runtime_object}
        COMMAND ${CMAKE_CXX_COMPILER} ${link_flags} ${CMAKE_CXX_COMPILE_OPTIONS_IPO} -r -nostdlib
                ${relocatable_options} -o ${runtime_object} $<TARGET_OBJECTS:kob> $<TARGET_OBJECTS:kobnet>
        DEPENDS $<TARGET_OBJECTS:kob> $<TARGET_OBJECTS:kobnet>
        COMMAND_EXPAND_LISTS
        JOB_POOL link
        COMMENT "Optimising the runtime into one object for the static library")
    add_library(kobstatic STATIC ${runtime_object})
    set_target_properties(kobstatic PROPERTIES LINKER_LANGUAGE CXX)
else()
    add_library(kobstatic STATIC $<TARGET_OBJECTS:kob> $<TARGET_OBJECTS:kobnet>)
endif()
set_target_properties(kobstatic PROPERTIES OUTPUT_NAME ${KOB_LIBRARY_NAME})
install(TARGETS kobstatic ARCHIVE DESTINATION lib)
install(FILES include/kob.h DESTINATION include)

set(pkgconfig_dir lib/pkgconfig)
set(cmake_dir lib/cmake/kob)
file(RELATIVE_PATH KOB_PC_TO_PREFIX /prefix/${pkgconfig_dir} /prefix)
file(RELATIVE_PATH KOB_CONFIG_TO_PREFIX /prefix/${cmake_dir} /prefix)
string(REGEX REPLACE "/$" "" KOB_PC_TO_PREFIX ${KOB_PC_TO_PREFIX})
string(REGEX REPLACE "/$" "" KOB_CONFIG_TO_PREFIX ${KOB_CONFIG_TO_PREFIX})
set(KOB_LIBRARY_FILE ${CMAKE_STATIC_LIBRARY_PREFIX}${KOB_LIBRARY_NAME}${CMAKE_STATIC_LIBRARY_SUFFIX})

# The runtime is C++: a C program links the libraries that the C++ compiler adds and the C compiler does not.
set(KOB_RUNTIME_LIBRARIES ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES} m)
list(REMOVE_ITEM KOB_RUNTIME_LIBRARIES ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
list(FILTER KOB_RUNTIME_LIBRARIES EXCLUDE REGEX "/")
list(REMOVE_DUPLICATES KOB_RUNTIME_LIBRARIES)
set(KOB_LINK_OPTIONS "")
if(KOB_SANITIZE)
    set(KOB_LINK_OPTIONS -fsanitize=address,undefined)
endif()

set(KOB_PC_REQUIRES "sqlite3 >= ${KOB_SQLITE_VERSION}, libtommath")
list(TRANSFORM KOB_RUNTIME_LIBRARIES PREPEND -l OUTPUT_VARIABLE runtime_flags)
list(JOIN runtime_flags " " KOB_PC_LIBS)
string(STRIP "${KOB_PC_LIBS} ${KOB_LINK_OPTIONS}" KOB_PC_LIBS)
configure_file(cmake/kob.pc.in ${pkgconfig_dir}/kob.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${pkgconfig_dir}/kob.pc DESTINATION ${pkgconfig_dir})

include(CMakePackageConfigHelpers)
configure_file(cmake/kobConfig.cmake.in ${cmake_dir}/kobConfig.cmake @ONLY)
write_basic_package_version_file(${cmake_dir}/kobConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/${cmake_dir}/kobConfig.cmake ${PROJECT_BINARY_DIR}/${cmake_dir}/kobConfigVersion.cmake
        DESTINATION ${cmake_dir})
