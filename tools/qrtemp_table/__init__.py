"""qrtemp-table: runs qtemp or rtemp under gdb with its table set.

messages   the tool's name, refusals, and arguments and signals as shown
arguments  the command line and its values, checked before anything runs
protocol   the variables' shapes and the request and outcome that pass
           between the tool and its half inside gdb
session    gdb and the process around it: start, signals, clean-up
gdb_half   what runs inside gdb (loaded with -x, never imported here)
cli        main(argv)
"""
