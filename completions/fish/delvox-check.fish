# fish completion for delvox-check.
complete -c delvox-check -s q -l quiet -d 'print nothing: the status alone'
complete -c delvox-check -s m -l max-count -x -d 'at most N errors a text'
complete -c delvox-check -l totals -d 'check a text of totals, not differences'
complete -c delvox-check -l help -d 'show the usage and exit'
complete -c delvox-check -l version -d 'show the version and exit'

# WHEN comes after an = only: "--color always" checks a text named always.
complete -c delvox-check -l color -d 'colour the findings (auto, always, never)'
complete -c delvox-check -f -n 'string match -q -- "--color=*" (commandline -ct)' \
    -a '--color=auto --color=always --color=never'
