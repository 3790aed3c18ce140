# Bash completion for kolvex-cli: its options, and files and folders for the
# rest. The options are the ones its --help names, so that a new one (-r,
# --recursive, say) completes as soon as the program has it. Installed where
# bash-completion finds it: /usr/share/bash-completion/completions/kolvex-cli.

# The options that `$1 --help` names, one a line.
_kolvex_cli_options() {
  LC_ALL=C "$1" --help 2>/dev/null | sed -n 's/^ *\(-[^ ]*\).*/\1/p' | tr ',' '\n'
}

_kolvex_cli() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  local IFS=$'\n'
  COMPREPLY=()
  case $previous in
  -t | --template | --files-from)
    # A template file or a file of names, or - for standard input.
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$current"))
    return
    ;;
  esac
  if [[ $current == -* ]]; then
    COMPREPLY=($(compgen -W "$(_kolvex_cli_options "${COMP_WORDS[0]}")" -- "$current"))
    return
  fi
  # Models, a list file, and the folders on the way to them (or, with a
  # --recursive, to be searched themselves).
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -- "$current"))
}
complete -F _kolvex_cli kolvex-cli
