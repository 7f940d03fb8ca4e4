# cmake -DNAME=<package> -DLICENSE=<file> -DOUTPUT=<file> -P copyright.cmake
#
# Writes the copyright file in Debian's machine-readable format from the
# text of LICENSE: its holder line becomes the Copyright field, and the
# permission notice the text of the licence, each line indented by one
# blank and an empty line written as " .".
file(READ ${LICENSE} text)
if(NOT text MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
    message(FATAL_ERROR "${LICENSE}: not the MIT licence with one holder line")
endif()
set(holder "${CMAKE_MATCH_1}")
set(notice "${CMAKE_MATCH_2}")
string(REPLACE "\n\n" "\n.\n" notice "${notice}")
string(REPLACE "\n" "\n " notice "${notice}")
file(WRITE ${OUTPUT}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${NAME}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
 ${notice}
")
