# bash completion for torvex: commands, their options, field names and, after
# validate RECORD, the template names of the --system directory. The words
# come from the program itself (torvex help --words).
_torvex() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  }
  local torvex=${words[0]} system="" command="" i at=0 args=0
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --system) system=${words[i + 1]}; ((i++)) ;;
      --system=*) system=${words[i]#--system=} ;;
      --*) ;;
      *) if [[ -z $command ]]; then command=${words[i]}; at=$i; else ((args++)); fi ;;
    esac
  done
  case $prev in
    --system|--msgpath|--msgbase|--tmppath|--make-demo) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --fields|--sort)
      local fields
      fields=$("$torvex" help --words fields 2>/dev/null)
      local head=${cur%,*} last=${cur##*,}
      [[ $cur == *,* ]] && head="$head," || head=""
      COMPREPLY=($(compgen -P "$head" -W "$fields" -- "$last"))
      compopt -o nospace 2>/dev/null
      return ;;
    --format) COMPREPLY=($(compgen -W "table csv jsonl" -- "$cur")); return ;;
    --sex) COMPREPLY=($(compgen -W "unknown male female" -- "$cur")); return ;;
    --log-level) COMPREPLY=($(compgen -W "friend normal suspicious extensive" -- "$cur")); return ;;
  esac
  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$("$torvex" --help 2>/dev/null | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$("$torvex" help --words commands 2>/dev/null)" -- "$cur"))
    fi
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$("$torvex" help --words options "$command" 2>/dev/null)" -- "$cur"))
    return
  fi
  case $command in
    help) COMPREPLY=($(compgen -W "fields $("$torvex" help --words commands 2>/dev/null)" -- "$cur")) ;;
    import) COMPREPLY=($(compgen -f -- "$cur")) ;;
    set|change) COMPREPLY=($(compgen -S = -W "$("$torvex" help --words fields 2>/dev/null)" -- "$cur"))
      compopt -o nospace 2>/dev/null ;;
    validate)
      if ((args == 1)); then
        local IFS=$'\n'
        COMPREPLY=($(compgen -W "$("$torvex" --system "$system" help --words templates 2>/dev/null)" -- "$cur"))
      fi ;;
  esac
}
complete -F _torvex torvex
