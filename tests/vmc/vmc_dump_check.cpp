// vmc_dump_check DUMP SECONDS [perfect-sync]: checks what a receiver printed while
// vistrel-vmc --sample --seconds S sent to it (the Windows program under wine, for
// scripts/windows-test.sh): oscdump's dump of a default run, or with "perfect-sync" the osc-min
// receiver's dump of a run with --perfect-sync --neck, whose datagrams are checked too. One
// "ok - ..." or "not ok - ..." line per check; exit status 1 when any failed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "vmc/sample_stream.h"

using namespace vistrel;

int main(int argc, char** argv) {
  const bool full = argc == 4 && std::string(argv[3]) == "perfect-sync";
  if (argc != 3 && !full) {
    std::fprintf(stderr, "usage: vmc_dump_check DUMP SECONDS [perfect-sync]\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::vector<OscBundle> bundles;
  std::vector<OscDatagram> datagrams;
  std::string error;
  if (!in || !readOscDump(in, bundles, error, &datagrams)) {
    std::printf("not ok - oscdump's lines can be read: %s\n", in ? error.c_str() : argv[1]);
    return 1;
  }
  VmcStreamExpectation expected;
  if (!sampleStreamExpectation(expected, std::atof(argv[2]))) {
    std::printf("not ok - the sample clip's portrait can be read\n");
    return 1;
  }
  std::vector<VmcCheck> checks = checkVmcStart(bundles);
  if (full) {
    perfectSyncWithNeck(expected);
    const std::vector<VmcCheck> more = checkVmcDatagrams(bundles, datagrams, kMaxDatagram);
    checks.insert(checks.end(), more.begin(), more.end());
  }
  const std::vector<VmcCheck> stream = checkVmcStream(bundles, expected);
  checks.insert(checks.end(), stream.begin(), stream.end());
  return reportChecks(checks) == 0 ? 0 : 1;
}
