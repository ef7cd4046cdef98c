# bash completion for sorbel, romdump, ardith, wendal, quenby, brenna, parcet
# and talmer: their options, and the files of the kind each one reads.
# Installed as /usr/share/bash-completion/completions/sorbel, with the other
# seven names as links to it: bash-completion loads it when any of them is
# first completed, and it sets up all eight.

# _kt_value_reply WORDS...: COMPREPLY for the value of an option "-x=" that
# ends $cur; bash splits the word at "=" when COMP_WORDBREAKS holds it, and
# the completions must then leave out what stands before it.
_kt_value_reply()
{
    local option=${cur%%=*}= value=${cur#*=} word
    COMPREPLY=()
    for word in "$@"; do
        [[ $word == "$value"* ]] || continue
        if [[ $COMP_WORDBREAKS == *=* ]]; then
            COMPREPLY+=("$word")
        else
            COMPREPLY+=("$option$word")
        fi
    done
}

# _kt_options WORDS...: the options that begin with $cur; no space after one
# that takes its value after "=".
_kt_options()
{
    COMPREPLY=($(compgen -W "$*" -- "$cur"))
    [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
}

# sorbel orig_file pk_file width [height [+number] [H] [f]]
# sorbel pk_file orig_file r
_kt_sorbel()
{
    local cur prev words cword
    _init_completion || return
    case $cword in
        1)
            if [[ $cur == -* ]]; then
                _kt_options --help --version
            else
                _filedir
            fi
            ;;
        2) _filedir ;;
        3) COMPREPLY=($(compgen -W "r 16 24 32 40 48" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -W "H f +" -- "$cur")) ;;
    esac
} && complete -F _kt_sorbel sorbel

# romdump: no arguments; the environment chooses the font.
_kt_romdump()
{
    local cur prev words cword
    _init_completion || return
    [[ $cword == 1 ]] && _kt_options --help --version
} && complete -F _kt_romdump romdump

# ardith original_file font_file width [height] [-m] [-fdata_file] [-sshift] [-t]
_kt_ardith()
{
    local cur prev words cword
    _init_completion || return
    case $cur in
        -f*)
            # The data file, joined to the option, and quoted for the shell
            # (bash quotes only whole words that are file names).
            local name
            COMPREPLY=()
            while IFS= read -r name; do
                [[ -d $name ]] && name+=/
                COMPREPLY+=("-f$(printf %q "$name")")
            done < <(compgen -f -- "${cur#-f}")
            compopt -o nospace
            ;;
        -*)
            if [[ $cword == 1 ]]; then
                _kt_options --help --version -m -f -s -t
            else
                _kt_options -m -f -s -t
            fi
            [[ ${COMPREPLY[0]} == -[fs] ]] && compopt -o nospace
            ;;
        *) _filedir ;;
    esac
} && complete -F _kt_ardith ardith

# wendal file_name: a PK font (name.pk, or name.600pk as TeX names them).
_kt_wendal()
{
    local cur prev words cword
    _init_completion || return
    if [[ $cur == -* ]]; then
        _kt_options --help --version
    elif [[ $cword == 1 ]]; then
        _filedir '@(pk|+([0-9])pk)'
    fi
} && complete -F _kt_wendal wendal

# quenby file (file.src), quenby file.cfg, quenby -r file (file.cfg)
_kt_quenby()
{
    local cur prev words cword
    _init_completion || return
    if [[ $cur == -* ]]; then
        [[ $cword == 1 ]] && _kt_options -r --help --version
    elif [[ $prev == -r ]]; then
        _filedir cfg
    elif [[ $cword == 1 ]]; then
        _filedir '@(src|cfg)'
    fi
} && complete -F _kt_quenby quenby

# brenna [options] fax_file
_kt_brenna()
{
    local cur prev words cword
    _init_completion -n = || return
    case $cur in
        -d=*)
            # The folder the images go to.
            local folders
            folders=($(compgen -d -- "${cur#-d=}"))
            _kt_value_reply "${folders[@]/%//}"
            compopt -o nospace -o filenames
            ;;
        -w=*) _kt_value_reply '?' 1728 2048 2432 1216 864 ;;
        -s=*) _kt_value_reply 0 16 ;;
        -f=*) _kt_value_reply pbm gif png tiff pdf ;;
        -y=*) _kt_value_reply 196 98 ;;
        -p=*) ;;
        -*)
            # The options as brenna's --help lists them; --help and
            # --version only as the one argument.
            local options
            options=$(_parse_help "$1" | sort -u)
            [[ $cword == 1 ]] || options=$(grep -v '^--' <<<"$options")
            _kt_options $options
            ;;
        *) _filedir '@(g3|fax|tif|tiff)' ;;
    esac
} && complete -F _kt_brenna brenna

# parcet gs_options... part_files... tmp$$.ps|tmp$.ps
_kt_parcet()
{
    local cur prev words cword
    _init_completion || return
    if [[ $cur == -* ]]; then
        # The options of Ghostscript's command line that the parts are
        # handed with.
        _kt_options -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE= -sOutputFile= -r -g --help --version
        [[ ${COMPREPLY[0]} == -[rg] ]] && compopt -o nospace
    else
        _filedir ps
    fi
} && complete -F _kt_parcet parcet

# talmer [-h] [-p<page_number>] [-n] [batch file]: gs_exec.bat by default.
_kt_talmer()
{
    local cur prev words cword
    _init_completion || return
    if [[ $cur == -* ]]; then
        _kt_options -h -p -n --help --version
        [[ ${COMPREPLY[0]} == -p ]] && compopt -o nospace
    else
        _filedir bat
    fi
} && complete -F _kt_talmer talmer

# ex: filetype=sh
