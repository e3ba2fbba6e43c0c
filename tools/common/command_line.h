/*
 * The command-line conventions every vistrel program follows, in one place:
 *
 *   --help, -h   the usage on standard output, exit status 0
 *   --version    "<program> <project version>" on standard output, exit status 0
 *   an unknown option, a missing or malformed value, too many operands:
 *                "<program>: <what is wrong>" and the usage on standard error, exit status 2
 *
 * A program describes its options in one table; "--" ends the options, and every argument that
 * is not an option is an operand. Plain C, so the C example host uses it as well.
 */
#ifndef VISTREL_TOOLS_COMMAND_LINE_H
#define VISTREL_TOOLS_COMMAND_LINE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The exit statuses shared by the programs. */
#define VISTREL_EXIT_OK 0
#define VISTREL_EXIT_FAILURE 1
#define VISTREL_EXIT_USAGE 2
/* vistrelParseCommandLine's answer when the program should go on and run. */
#define VISTREL_RUN (-1)

typedef enum {
  VISTREL_OPTION_FLAG,    /* target: int*, set to 1 */
  VISTREL_OPTION_TEXT,    /* target: const char**, set to the argument that follows */
  VISTREL_OPTION_INTEGER, /* target: int*, the argument that follows, within minimum .. maximum */
} VistrelOptionKind;

typedef struct {
  const char* name; /* "--json" */
  VistrelOptionKind kind;
  void* target;
  int minimum; /* integers only */
  int maximum;
} VistrelOption;

typedef struct {
  const char* name;       /* "vistrel-track" */
  const char* synopsis;   /* what follows the name on the usage line */
  const char* summary;    /* lines below it: what the program does */
  const char* optionText; /* one line per option of the table; --help and --version follow */
  const char* notes;      /* lines after the options: environment, exit statuses */
  const VistrelOption* options;
  int optionCount;
  int maxOperands; /* -1: any number */
} VistrelCommand;

/*
 * Parses argv[1 .. argc) against the command's table. Operands are stored in order in
 * operands[0 .. *operandCount); the array needs room for argc entries (it may be null when the
 * command takes none). Returns VISTREL_RUN when the program should run; otherwise the status the
 * program exits with, after the help, the version or the usage error has been printed.
 */
int vistrelParseCommandLine(const VistrelCommand* command, int argc, char** argv,
                            const char** operands, int* operandCount);

/* For the checks a program makes after parsing: prints the message and the usage to standard
 * error and returns VISTREL_EXIT_USAGE. */
int vistrelUsageError(const VistrelCommand* command, const char* message);

/* The project's version, "1.2.0". */
const char* vistrelToolVersion(void);

#ifdef __cplusplus
}
#endif

#endif
