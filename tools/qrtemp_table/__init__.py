"""qrtemp-table: runs qtemp or rtemp under gdb with its table set.

messages   the tool's name, refusals, and arguments and signals as shown
help_text  the usages and the help
values     integers, degrees and ranges, parsed from the command line
arguments  the command line, checked before anything runs, and a line's
           settings
tables_file  the file that --tables names, read a line at a time
protocol   the variables' shapes and the request and outcome that pass
           between the tool and its half inside gdb
programs   the programs found, checked and told apart
processes  processes started, ended with the tool, stopped and reaped;
           the interruptions that end the tool
debugger   gdb's command line, environment and pipes, and its failures
scheduler  the tables dealt to the gdbs and taken back in order
session    the entry: a run's programs driven under gdb
gdb_half   what runs inside gdb (loaded with -x, never imported here)
cli        main(argv)
"""
