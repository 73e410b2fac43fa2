# Bash completion of `sorvane`. It asks the command itself: the subcommands
# come from `sorvane --help`, each subcommand's options from the usage line of
# `sorvane COMMAND --help`, so it never lags behind the command. An option
# written "--name WORD" there takes a value: a file, except HEX and N.

_sorvane_program() {  # the command as typed, with a leading ~/ expanded
  local program=${COMP_WORDS[0]}
  [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
  printf '%s' "$program"
}

_sorvane_commands() {  # the names under "commands:" in `sorvane --help`
  "$(_sorvane_program)" --help 2>/dev/null | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'
}

_sorvane_usage() {  # the usage lines of one subcommand's help, up to the first blank line
  "$(_sorvane_program)" "$1" --help 2>/dev/null | sed -n '1,/^$/p'
}

_sorvane() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--out=FI" reaches here as "--out" "=" "FI"
  if [[ $prev == = ]] && ((COMP_CWORD >= 3)); then prev=${COMP_WORDS[COMP_CWORD - 2]}; fi
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W '--help -h --version -V' -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$(_sorvane_commands) help" -- "$cur")
    fi
    return
  fi
  local command=${COMP_WORDS[1]}
  if [[ $command == help ]]; then
    ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W "$(_sorvane_commands)" -- "$cur")
    return
  fi
  local usage
  usage=$(_sorvane_usage "$command")
  [[ -n $usage ]] || return
  local value
  value=$(grep -o -- "$prev [A-Z][A-Z]*" <<<"$usage" | head -n 1)
  if [[ $prev == --* && -n $value ]]; then
    case ${value#* } in
      HEX | N) ;;  # typed, not a file
      *) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    esac
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(grep -o -- '--[a-z][a-z-]*' <<<"$usage" | sort -u) --help" -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -o filenames -F _sorvane sorvane
