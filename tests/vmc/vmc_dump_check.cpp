// vmc_dump_check DUMP: checks what oscdump printed while vistrel-vmc --sample --seconds S sent
// to it (the Windows program under wine, for scripts/windows-test.sh). One "ok - ..." or
// "not ok - ..." line per check; exit status 1 when any failed.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "vmc/sample_stream.h"

using namespace vistrel;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vmc_dump_check DUMP SECONDS\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::vector<OscBundle> bundles;
  std::string error;
  if (!in || !readOscDump(in, bundles, error)) {
    std::printf("not ok - oscdump's lines can be read: %s\n", in ? error.c_str() : argv[1]);
    return 1;
  }
  VmcStreamExpectation expected;
  if (!sampleStreamExpectation(expected, std::atof(argv[2]))) {
    std::printf("not ok - the sample clip's portrait can be read\n");
    return 1;
  }
  return reportChecks(checkVmcStream(bundles, expected)) == 0 ? 0 : 1;
}
