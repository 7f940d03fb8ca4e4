# install_gzipped(<target> <destination> <file>...)
#
# Compresses each file of the calling folder with gzip -9n, as Debian asks
# (best compression, no name or time stamp, so the result is reproducible),
# under a target built by default, and installs the results in destination.
# The files are named by full path: a relative name that is also a target's,
# such as changelog, would make the output depend on the target instead.
find_program(GZIP_EXECUTABLE gzip REQUIRED)

function(install_gzipped target destination)
    set(compressed)
    foreach(file IN LISTS ARGN)
        set(input ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        set(output ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz)
        add_custom_command(OUTPUT ${output}
            COMMAND ${GZIP_EXECUTABLE} -9n -c ${input} > ${output}
            DEPENDS ${input}
            COMMENT "Compressing ${file}"
            VERBATIM)
        list(APPEND compressed ${output})
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${destination})
endfunction()
