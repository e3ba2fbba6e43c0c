#include "vmc/vmc_run.h"

#include <chrono>

namespace vistrel {

namespace {

constexpr double kNtpToUnix = 2208988800.0;  // seconds from 1900 to 1970
constexpr double kRunLimit = 120;

}  // namespace

double unixSeconds(const OscMessage& m) {
  return m.time - kNtpToUnix;
}

VmcRun runVmc(OscDecoder decoder, const std::string& name, const std::vector<std::string>& args,
              const std::function<void(ChildProcess&, const std::string&)>& during) {
  VmcRun run;
  const std::string dump =
      std::string(VISTREL_BINARY_DIR) + "/" + name + "." + decoderName(decoder) + ".dump";
  OscReceiver receiver;
  if (!receiver.start(dump, decoder)) {
    run.errText = std::string(decoderName(decoder)) + " cannot be started";
    return run;
  }
  std::vector<std::string> argv = {std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-vmc", "--port",
                                   std::to_string(receiver.port())};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess program;
  run.startedAt =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (!program.start(argv, "", dump + ".stderr", {}, /*input=*/true)) {
    run.errText = "vistrel-vmc cannot be started";
    return run;
  }
  if (during) during(program, dump);
  run.status = program.wait(kRunLimit);
  run.errText = readFile(dump + ".stderr");
  std::string error;
  if (!receiver.finish(run.frames, error, &run.datagrams)) run.errText += "\nreceiver: " + error;
  return run;
}

}  // namespace vistrel
