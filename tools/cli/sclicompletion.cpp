/*
 * Writes bash and zsh completion scripts from the same command table that --help lists, so new
 * commands and options complete without editing a script. argumentsOf reads each command's
 * argument text for its literal words and for whether it takes paths. optionNames and allOptions
 * turn QCommandLineOption names into flags. quoted, zshDescription and zshOption make text fit
 * inside single-quoted shell words and zsh specs, and bash() and zsh() fill their templates with
 * QString::arg.
 */
#include "sclicompletion.h"

#include <QRegularExpression>

namespace {
// What a command's argument text offers to complete: its literal words
// ("internal|external", "check|update") and whether it takes paths.
struct stArguments
{
    QStringList words;
    bool paths = false;
};

stArguments argumentsOf(const SCliCommand& command)
{
    // A token starts with a letter not preceded by '-' or another letter, so option names such as
    // --model are skipped while value names (NAME) and words like OUT.wav or internal|external are
    // matched whole.
    static const QRegularExpression token(QStringLiteral("(?<![-A-Za-z])[A-Za-z][A-Za-z.|-]*"));
    stArguments result;
    QRegularExpressionMatchIterator it = token.globalMatch(command.arguments);
    while (it.hasNext()) {
        const QString text = it.next().captured();
        if (text.startsWith(QLatin1Char('-')))
            continue;
        // Upper-case tokens are placeholders; any of them other than SLOT, NAME, N, DB and URL
        // turns on path completion, so "SLOT FILE" takes paths and "SLOT" alone does not.
        if (text.at(0).isUpper()) {
            // FILE, IN, OUT.wav, DIR, PATH...; SLOT and NAME are no paths.
            result.paths = result.paths || !(text == QLatin1String("SLOT") || text == QLatin1String("NAME")
                                              || text == QLatin1String("N") || text == QLatin1String("DB")
                                              || text == QLatin1String("URL"));
            continue;
        }
        // Lower-case tokens are literal choices split on '|', kept in first-seen order without
        // duplicates: 'check|update' gives check and update.
        for (const QString& word : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            if (!result.words.contains(word))
                result.words << word;
        }
    }
    return result;
}

QStringList optionNames(const QList<QCommandLineOption>& options, bool withValue)
{
    QStringList names;
    for (const QCommandLineOption& option : options) {
        // withValue true keeps options that have a value name, false keeps the plain flags; a
        // one-letter name gets one dash, so names {p, port} give -p and --port.
        if (withValue != option.valueName().isEmpty()) {
            for (const QString& name : option.names())
                names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        }
    }
    return names;
}

QStringList allOptions(const QList<QCommandLineOption>& options)
{
    // Flags first, then the options that take a value.
    return optionNames(options, false) + optionNames(options, true);
}

// Text inside a single-quoted shell word.
QString quoted(QString text)
{
    // Each quote closes the word, adds an escaped quote and reopens it, so it's becomes it'\''s;
    // the caller supplies the outer single quotes.
    return text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
}

// An option description inside zsh's "--name[description]" spec.
QString zshDescription(QString text)
{
    // Backslashes are doubled first, so the backslashes added for brackets and colons are not
    // doubled again; in a spec, ']' ends the description and ':' separates its fields.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('['), QStringLiteral("\\["));
    text.replace(QLatin1Char(']'), QStringLiteral("\\]"));
    text.replace(QLatin1Char(':'), QStringLiteral("\\:"));
    return quoted(text);
}

QString zshOption(const QCommandLineOption& option)
{
    const QString description = zshDescription(option.description());
    QString spec;
    // Each name of the option gets a spec of its own with the same description.
    for (const QString& name : option.names()) {
        const QString flag = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        spec += QStringLiteral(" '%1[%2]").arg(flag, description);
        if (!option.valueName().isEmpty()) {
            // A value name holding '|' offers its choices (internal|external gives "(internal
            // external)"), PATH completes files, and any other value gets an empty action, so zsh
            // shows the lower-cased name as a hint but offers nothing.
            const QString values = option.valueName().contains(QLatin1Char('|'))
                                       ? QStringLiteral("(%1)").arg(QString(option.valueName()).replace(QLatin1Char('|'), QLatin1Char(' ')))
                                   : option.valueName() == QLatin1String("PATH") ? QStringLiteral("_files")
                                                                                 : QString();
            spec += QStringLiteral(":%1:%2").arg(option.valueName().toLower(), values);
        }
        spec += QLatin1Char('\'');
    }
    return spec;
}
} // namespace

QList<SCliCommand> SCliCompletion::commands()
{
    return {
        {QStringLiteral("completion"), QStringLiteral("bash|zsh"),
         QStringLiteral("the shell completion script (the package installs both)"),
         QStringLiteral("source <(spoolbox-cli completion bash)"),
         {},
         [](SCli& cli, const QStringList& words) {
             // Exactly one word, the shell's name; any other count goes to wrongWords.
             if (words.size() != 1)
                 return cli.wrongWords({QStringLiteral("bash|zsh")}, words);
             if (words.at(0) == QLatin1String("bash"))
                 cli.out() << bash(SCli::commands(), SCli::globalOptions());
             else if (words.at(0) == QLatin1String("zsh"))
                 cli.out() << zsh(SCli::commands(), SCli::globalOptions());
             else
                 return cli.usageError(QStringLiteral("bash or zsh, not '%1'").arg(SCli::printable(words.at(0))));
             return 0;
         }},
    };
}

QString SCliCompletion::bash(const QList<SCliCommand>& commands, const QList<QCommandLineOption>& global)
{
    // help is listed first because it is no entry of the command table.
    QStringList names {QStringLiteral("help")};
    // Every option that takes a value, global or any command's, so the script can skip the word
    // after it.
    QStringList valued = optionNames(global, true);
    QString cases;
    for (const SCliCommand& command : commands) {
        names << command.name;
        valued += optionNames(command.options, true);
        const stArguments arguments = argumentsOf(command);
        cases += QStringLiteral("        %1) options='%2'; words='%3'; paths=%4 ;;\n")
                     .arg(command.name, quoted(allOptions(command.options).join(QLatin1Char(' '))),
                          quoted(arguments.words.join(QLatin1Char(' '))),
                          arguments.paths ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // The same option can belong to several commands; a duplicate would only repeat itself in the
    // case pattern.
    valued.removeDuplicates();
    // %2 appears twice: as a case pattern (such as --model|--tempo), so the word after an option
    // that takes a value gets no completion, and in the scan for the command word, so that value
    // is skipped. --memory and --port come earlier in the first case and so keep their own
    // choices.
    QString text = QStringLiteral(
        "# bash completion for spoolbox-cli, written by \"spoolbox-cli completion bash\"\n"
        "_spoolbox_cli()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local global='%1'\n"
        "    COMPREPLY=()\n"
        "    case $prev in\n"
        "        --memory) COMPREPLY=($(compgen -W 'internal external' -- \"$cur\")); return ;;\n"
        "        --port) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
        "        %2) return ;;\n"
        "    esac\n"
        "    local command='' i\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "            %2) ((i++)) ;;\n"
        "            -*) ;;\n"
        "            *) command=${COMP_WORDS[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    if [[ -z $command || $command == help ]]; then\n"
        "        if [[ $cur == -* ]]; then\n"
        "            COMPREPLY=($(compgen -W \"$global\" -- \"$cur\"))\n"
        "        else\n"
        "            COMPREPLY=($(compgen -W '%3' -- \"$cur\"))\n"
        "        fi\n"
        "        return\n"
        "    fi\n"
        "    local options='' words='' paths=0\n"
        "    case $command in\n"
        "%4"
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$global $options\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
        "    if ((paths)); then\n"
        "        local IFS=$'\\n'\n"
        "        COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
        "    fi\n"
        "}\n"
        "complete -o filenames -F _spoolbox_cli spoolbox-cli\n");
    // With several strings, arg replaces every occurrence of %1..%4 in a single pass, so percent
    // signs inside the filled-in text are not replaced again.
    return text.arg(quoted(allOptions(global).join(QLatin1Char(' '))),
                    valued.join(QLatin1Char('|')),
                    quoted(names.join(QLatin1Char(' '))),
                    cases);
}

QString SCliCompletion::zsh(const QList<SCliCommand>& commands, const QList<QCommandLineOption>& global)
{
    QString described;
    QString cases;
    for (const SCliCommand& command : commands) {
        QString summary = command.summary;
        // _describe splits each entry at its first colon, so colons in a summary are escaped.
        summary.replace(QLatin1Char(':'), QStringLiteral("\\:"));
        described += QStringLiteral("    '%1:%2'\n").arg(command.name, quoted(summary));
        QString specs;
        for (const QCommandLineOption& option : command.options)
            specs += zshOption(option);
        const stArguments arguments = argumentsOf(command);
        // Literal words are offered at the first argument position as a value list.
        if (!arguments.words.isEmpty())
            specs += QStringLiteral(" '1:argument:(%1)'").arg(arguments.words.join(QLatin1Char(' ')));
        if (arguments.paths)
            specs += QStringLiteral(" '*:file:_files'");
        // A command with no specs still gets " ''", so _arguments is always called with an
        // argument.
        cases += QStringLiteral("        %1) _arguments%2 ;;\n").arg(command.name, specs.isEmpty() ? QStringLiteral(" ''") : specs);
    }
    QString globalSpecs;
    for (const QCommandLineOption& option : global)
        globalSpecs += QStringLiteral(" \\\n    ") + zshOption(option).trimmed().replace(QStringLiteral("' '"), QStringLiteral("' \\\n    '"));
    // help is described first with its own text; %1 takes the command list, %2 the global specs
    // and %3 the per-command cases.
    return QStringLiteral(
               "#compdef spoolbox-cli\n"
               "# zsh completion for spoolbox-cli, written by \"spoolbox-cli completion zsh\"\n"
               "_spoolbox-cli()\n"
               "{\n"
               "  local -a commands\n"
               "  commands=(\n"
               "    'help:a command'\\''s options and an example'\n"
               "%1"
               "  )\n"
               "  local curcontext=$curcontext state line\n"
               "  _arguments -C%2 \\\n"
               "    '1:command:->command' \\\n"
               "    '*::argument:->argument'\n"
               "  case $state in\n"
               "    command) _describe -t commands command commands ;;\n"
               "    argument)\n"
               "      case $words[1] in\n"
               "        help) _describe -t commands command commands ;;\n"
               "%3"
               "      esac\n"
               "      ;;\n"
               "  esac\n"
               "}\n"
               "_spoolbox-cli \"$@\"\n")
        .arg(described, globalSpecs, cases);
}
