# bash completion for lumivue: the commands, their options, and for each argument the files of
# the kind it takes.

_lumivue_commands="play info render transitions pack export extract build new identify migrate verify"

_lumivue()
{
    local cur prev words cword
    _init_completion || return

    local sounds='@(mp3|MP3|wav|WAV|ogg|OGG|flac|FLAC|au|AU|wma|WMA)'
    local pictures='@(jpg|JPG|jpeg|JPEG|png|PNG|bmp|BMP|gif|GIF|tif|TIF|tiff|TIFF|tga|TGA|pcx|PCX|psd|PSD|wmf|WMF|emf|EMF|avi|AVI)'

    # The command is the first word; without one, a show file to play or an option.
    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$_lumivue_commands" -- "$cur"))
            _filedir
        fi
        return
    fi

    local command=${words[1]} positional=0
    # A file in place of the command is played: what follows are play's options.
    if [[ " $_lumivue_commands " != *" $command "* && $command != -* ]]; then
        command=play
        positional=1
    fi
    # Values of options, by the kind of file each takes.
    case $prev in
        --show)
            _filedir sho
            return
            ;;
        --archive)
            _filedir zip
            return
            ;;
        --input | --unzip-lib)
            _filedir
            return
            ;;
        --music)
            _filedir "$sounds"
            return
            ;;
        --all | --frames | --thumbnails)
            _filedir -d
            return
            ;;
        --sheet)
            _filedir png
            return
            ;;
        -o | --output)
            case $command in
                render) _filedir '@(png|bmp|jpg|ppm|tif|webp)' ;;
                export) _filedir '@(mp4|mkv|webm|html|htm)' ;;
                build | new) _filedir '@(sho|zip|exe|json)' ;;
                *) _filedir ;;
            esac
            return
            ;;
        --slide | --start | --size | --fps | --wait | --quality | --time | --caption | --title | \
            --jobs | --shard | --shards)
            return
            ;;
        --media-from)
            _filedir -d
            return
            ;;
        --runtime)
            COMPREPLY=($(compgen -W 'portable system' -- "$cur"))
            return
            ;;
        --transition)
            COMPREPLY=($(compgen -W 'random' -- "$cur"))
            return
            ;;
        --speed)
            COMPREPLY=($(compgen -W 'fast medium slow' -- "$cur"))
            return
            ;;
    esac

    local options
    case $command in
        play) options='--windowed --start --no-loop --simulate --input --size' ;;
        info) options='--json --thumbnails' ;;
        render) options='--slide --size -o --all' ;;
        transitions) options='--list --sheet --frames --size' ;;
        pack) options='--show --archive --unzip-lib --runtime -o' ;;
        export) options='-o --preset --size --fps --quality --speed --start --end --wait --input --progress --timeline --single-file' ;;
        extract) options='--force --media-from' ;;
        build) options='-o --allow-missing' ;;
        new) options='--fit-music -o --music --time --transition --caption --title --loop' ;;
        identify) options='--json' ;;
        migrate) options='-o --jobs --shard --shards --size --wait --force --no-master --no-original' ;;
        verify) options='' ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
        return
    fi

    # Plain arguments: the positional files of each command.
    local i
    for ((i = 2; i < cword; i++)); do
        case ${words[i]} in
            --show | --archive | --input | --unzip-lib | --runtime | --music | --all | --frames | --thumbnails | \
                --sheet | -o | --output | --slide | --start | --size | --fps | --wait | --quality | \
                --time | --caption | --title | --transition | --jobs | --shard | --shards | --preset | \
                --end | --progress | --timeline | --speed | --media-from)
                ((i++))
                ;;
            -*) ;;
            *) ((positional++)) ;;
        esac
    done
    case $command in
        play | info | render | export) ((positional == 0)) && _filedir ;;
        extract)
            if ((positional == 0)); then
                _filedir
            else
                _filedir -d
            fi
            ;;
        build) ((positional == 0)) && _filedir json ;;
        new) _filedir "$pictures" ;;
        pack | identify | migrate) _filedir ;;
        verify) _filedir -d ;;
    esac
} &&
    complete -F _lumivue lumivue

# ex: filetype=sh
