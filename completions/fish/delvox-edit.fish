# fish completion for delvox-edit.
complete -c delvox-edit -l accept-notes -d 'save a text that converts although it has a note'
complete -c delvox-edit -l from -r -F -d 'save this text, checked, with no editor'
complete -c delvox-edit -l totals -d "edit each record's value, not the differences"
complete -c delvox-edit -l help -d 'show the usage and exit'
complete -c delvox-edit -l version -d 'show the version and exit'

# One record file, nothing after it.
function __delvox_edit_has_records
    argparse accept-notes from= totals help version -- (commandline -opc)[2..-1] 2>/dev/null
    and test (count $argv) -ge 1
end
complete -c delvox-edit -f -n __delvox_edit_has_records
