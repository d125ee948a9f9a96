# fish completion for delvox-text.
complete -c delvox-text -l lf -d 'end each line with LF'
complete -c delvox-text -l crlf -d 'end each line with CR LF'
complete -c delvox-text -l totals -d "write each record's value, not the differences"
complete -c delvox-text -l help -d 'show the usage and exit'
complete -c delvox-text -l version -d 'show the version and exit'

# One record file, nothing after it.
function __delvox_text_has_records
    argparse lf crlf totals help version -- (commandline -opc)[2..-1] 2>/dev/null
    and test (count $argv) -ge 1
end
complete -c delvox-text -f -n __delvox_text_has_records
