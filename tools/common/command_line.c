#include "common/command_line.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vistrel/version.h"

const char* vistrelToolVersion(void) {
  return VISTREL_VERSION;
}

static void printUsage(const VistrelCommand* command, FILE* stream) {
  fprintf(stream, "usage: %s %s\n", command->name, command->synopsis);
  if (command->summary != NULL) fputs(command->summary, stream);
  if (command->optionText != NULL) fputs(command->optionText, stream);
  fputs(
      "  -h, --help          this text\n"
      "  --version           the version\n",
      stream);
  if (command->notes != NULL) fputs(command->notes, stream);
}

int vistrelUsageError(const VistrelCommand* command, const char* message) {
  fprintf(stderr, "%s: %s\n", command->name, message);
  printUsage(command, stderr);
  return VISTREL_EXIT_USAGE;
}

static int usageErrorAbout(const VistrelCommand* command, const char* what, const char* arg) {
  char message[512];
  snprintf(message, sizeof message, "%s %s", what, arg);
  return vistrelUsageError(command, message);
}

static const VistrelOption* findOption(const VistrelCommand* command, const char* name) {
  int i;
  for (i = 0; i < command->optionCount; ++i) {
    if (strcmp(command->options[i].name, name) == 0) return &command->options[i];
  }
  return NULL;
}

/* The whole text must be a number within the option's range: "12abc" and "" are refused. */
static int parseInteger(const VistrelOption* option, const char* text, int* value) {
  char* end = NULL;
  long parsed;
  errno = 0;
  parsed = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return 0;
  if (parsed < option->minimum || parsed > option->maximum) return 0;
  *value = (int)parsed;
  return 1;
}

static int takeOption(const VistrelCommand* command, const VistrelOption* option, int argc,
                      char** argv, int* i) {
  const char* value;
  char message[512];
  if (option->kind == VISTREL_OPTION_FLAG) {
    *(int*)option->target = 1;
    return VISTREL_RUN;
  }
  if (*i + 1 >= argc) return usageErrorAbout(command, option->name, "needs a value");
  value = argv[++*i];
  if (value[0] == '\0') return usageErrorAbout(command, option->name, "needs a value");
  if (option->kind == VISTREL_OPTION_TEXT) {
    *(const char**)option->target = value;
    return VISTREL_RUN;
  }
  if (!parseInteger(option, value, (int*)option->target)) {
    snprintf(message, sizeof message, "%s takes a whole number from %d to %d, not \"%s\"",
             option->name, option->minimum, option->maximum, value);
    return vistrelUsageError(command, message);
  }
  return VISTREL_RUN;
}

int vistrelParseCommandLine(const VistrelCommand* command, int argc, char** argv,
                            const char** operands, int* operandCount) {
  int i;
  int optionsEnded = 0;
  int count = 0;
  for (i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const int isOption = !optionsEnded && arg[0] == '-' && arg[1] != '\0';
    if (isOption && strcmp(arg, "--") == 0) {
      optionsEnded = 1;
    } else if (isOption && (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0)) {
      printUsage(command, stdout);
      return fflush(stdout) == 0 ? VISTREL_EXIT_OK : VISTREL_EXIT_FAILURE;
    } else if (isOption && strcmp(arg, "--version") == 0) {
      printf("%s %s\n", command->name, vistrelToolVersion());
      return fflush(stdout) == 0 ? VISTREL_EXIT_OK : VISTREL_EXIT_FAILURE;
    } else if (isOption) {
      const VistrelOption* option = findOption(command, arg);
      int status;
      if (option == NULL) return usageErrorAbout(command, "unknown option", arg);
      status = takeOption(command, option, argc, argv, &i);
      if (status != VISTREL_RUN) return status;
    } else {
      if (command->maxOperands >= 0 && count >= command->maxOperands) {
        return usageErrorAbout(command, "unexpected argument", arg);
      }
      if (operands != NULL) operands[count] = arg;
      ++count;
    }
  }
  if (operandCount != NULL) *operandCount = count;
  return VISTREL_RUN;
}
