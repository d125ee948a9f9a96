# fish completion for delvox.
# Delvox takes no options at all: "--help" is a file name to it. A source and
# a record file, nothing after them.
complete -c delvox -f -n 'test (count (commandline -opc)) -gt 2'
