"""qrtemp-table: runs qtemp or rtemp under gdb with its table set.

messages   the tool's name, refusals, and arguments and signals as shown
help_text  the usages and the help
values     integers, degrees and ranges, parsed from the command line
arguments  the command line, checked before anything runs, and a line's
           settings
tables_file  the file that --tables names, read a line at a time
protocol   the variables' shapes and the request and outcome that pass
           between the tool and its half inside gdb
session    gdb and the process around it: start, signals, clean-up
gdb_half   what runs inside gdb (loaded with -x, never imported here)
cli        main(argv)
"""
