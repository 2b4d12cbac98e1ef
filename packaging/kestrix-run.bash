# bash completion for kestrix-run: its options, and tasklist names read from
# the store that kestrix-run itself would open.

_kestrix_run()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()

    case $prev in
        --id|--max-age|--timeout|-t|--parallel|--section-size|--metrics-listen|--add-database|--sid|--login|--confirm-dbid)
            return 0
            ;;
        --program-dir|--oracle-home)
            local IFS=$'\n'
            COMPREPLY=($(compgen -d -- "$cur"))
            compopt -o filenames 2>/dev/null
            return 0
            ;;
        --metrics-file)
            local IFS=$'\n'
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            return 0
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--id --all --list --last --max-age --json --monitoring --prometheus --timeout --parallel --section-size --low-priority --service --force --metrics-file --metrics-listen --metrics-all --program-dir --version --help --add-database --sid --oracle-home --login --sync --confirm-dbid --add-datafiles' -- "$cur"))
        return 0
    fi

    # The same store as the command being completed: its --program-dir, if given.
    local i folder=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --program-dir) folder=(--program-dir "${COMP_WORDS[i+1]}") ;;
            --program-dir=*) folder=("${COMP_WORDS[i]}") ;;
        esac
    done
    local program=${COMP_WORDS[0]} names name
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
    [[ ${folder[1]-} == "~/"* ]] && folder[1]=$HOME/${folder[1]#"~/"}
    names=$("$program" "${folder[@]}" --list-names 2>/dev/null) || return 0
    # Names may hold spaces: match the word as typed (quotes and backslashes
    # taken off) and offer each name quoted for the shell.
    local typed=$cur
    typed=${typed//\\/}
    typed=${typed#[\"\']}
    while IFS= read -r name; do
        [[ -n $name && $name == "$typed"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
    done <<<"$names"
    return 0
}
complete -F _kestrix_run kestrix-run
