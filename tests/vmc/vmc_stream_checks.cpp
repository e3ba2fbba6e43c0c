#include "vmc/vmc_stream_checks.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace vistrel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSettleBundles = 3;      // the first results may still be finding the face
constexpr int kLatestFirstFrame = 20;  // the first result comes within this many clip frames

std::string describe(const OscMessage& m) {
  std::string s = m.address + " " + m.types;
  for (const std::string& a : m.args) s += " " + a;
  return s;
}

bool isTransform(const OscMessage& m, const char* address, const std::string& name) {
  return m.address == address && m.types == "sfffffff" && m.args.size() == 8 && m.args[0] == name;
}

bool isOk(const OscMessage& m) {
  const auto& a = m.args;
  return m.address == "/VMC/Ext/OK" && m.types == "iiii" && a.size() == 4 && a[0] == "1" &&
         (a[1] == "0" || a[1] == "2" || a[1] == "3") && a[2] == "0" && (a[3] == "0" || a[3] == "1");
}

// What is wrong with one frame, or empty.
std::string bundleFault(const OscBundle& b, const VmcStreamExpectation& e, bool& tracking) {
  const auto& m = b.messages;
  if (m.size() < 2) return "fewer than two messages";
  if (!isOk(m[0])) {
    return "does not open with /VMC/Ext/OK iiii 1 0|2|3 0 0|1: " + describe(m[0]);
  }
  if (m[1].address != "/VMC/Ext/T" || m[1].types != "f" || !std::isfinite(m[1].number(0))) {
    return "second message is not /VMC/Ext/T f: " + describe(m[1]);
  }
  tracking = m[0].args[3] == "1";
  if (!tracking) return m.size() == 2 ? "" : "bones or clips sent without a face";
  const size_t expectedCount = 2 + 1 + e.bones.size() + e.blends.size() + 1;
  if (m.size() != expectedCount) {
    return std::to_string(m.size()) + " messages instead of " + std::to_string(expectedCount);
  }
  size_t k = 2;
  if (!isTransform(m[k], "/VMC/Ext/Root/Pos", "root")) return "no root: " + describe(m[k]);
  for (size_t j = 1; j < 8; ++j) {
    const float v = m[k].number(j);
    // Turned never; moved only with --move, and then within a metre of where it started.
    const bool ok = j >= 4 ? v == (j == 7 ? 1.0f : 0.0f) : e.move ? std::abs(v) < 1 : v == 0;
    if (!ok) return "root not where it should be: " + describe(m[k]);
  }
  ++k;
  for (const std::string& bone : e.bones) {
    if (!isTransform(m[k], "/VMC/Ext/Bone/Pos", bone))
      return "expected bone " + bone + ": " + describe(m[k]);
    // A bone's position is its place in its parent: above it, on the middle line.
    if (m[k].number(1) != 0 || !(m[k].number(2) > 0.03f && m[k].number(2) < 0.3f) ||
        std::abs(m[k].number(3)) > 0.05f) {
      return "bone " + bone + " is not at a local rest position: " + describe(m[k]);
    }
    ++k;
  }
  for (const std::string& blend : e.blends) {
    if (m[k].address != "/VMC/Ext/Blend/Val" || m[k].types != "sf" || m[k].args.size() != 2 ||
        m[k].args[0] != blend) {
      return "expected clip " + blend + ": " + describe(m[k]);
    }
    ++k;
  }
  if (m[k].address != "/VMC/Ext/Blend/Apply" || !m[k].types.empty()) {
    return "the last message is not /VMC/Ext/Blend/Apply: " + describe(m[k]);
  }
  return "";
}

const OscMessage* bone(const OscBundle& b, const std::string& name) {
  for (const OscMessage& m : b.messages) {
    if (isTransform(m, "/VMC/Ext/Bone/Pos", name)) return &m;
  }
  return nullptr;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

}  // namespace

double unityRollDegrees(float x, float y, float z, float w) {
  // The crown (0, 1, 0) turned by q.
  const double ux = 2.0 * (x * y - w * z);
  const double uy = 1.0 - 2.0 * (x * x + z * z);
  return std::atan2(ux, uy) * 180.0 / kPi;
}

std::vector<VmcCheck> checkVmcStream(const std::vector<OscBundle>& bundles,
                                     const VmcStreamExpectation& e) {
  std::vector<VmcCheck> checks;
  auto add = [&](const std::string& name, bool ok, const std::string& detail) {
    checks.push_back(VmcCheck{name, ok, detail});
  };

  std::string firstFault;
  std::vector<const OscBundle*> tracked;
  for (size_t i = 0; i < bundles.size(); ++i) {
    bool tracking = false;
    const std::string fault = bundleFault(bundles[i], e, tracking);
    if (!fault.empty() && firstFault.empty())
      firstFault = "bundle " + std::to_string(i) + ": " + fault;
    if (fault.empty() && tracking) tracked.push_back(&bundles[i]);
  }
  add("bundles arrived", static_cast<int>(bundles.size()) >= e.minBundles,
      std::to_string(bundles.size()) + " bundles, at least " + std::to_string(e.minBundles) +
          " expected");
  add("addresses, type tags and order (clips before Apply)", firstFault.empty(),
      firstFault.empty() ? std::to_string(bundles.size()) + " frames well formed" : firstFault);
  // Before the first face and after the last result the status goes out alone; between the
  // two nearly every frame has a face.
  size_t firstFace = bundles.size(), lastFace = 0;
  for (size_t i = 0; i < bundles.size(); ++i) {
    if (isOk(bundles[i].messages[0]) && bundles[i].messages[0].args[3] == "1") {
      firstFace = std::min(firstFace, i);
      lastFace = i;
    }
  }
  const size_t fromFirstFace = firstFace < bundles.size() ? lastFace - firstFace + 1 : 0;
  add("a face in nine frames of ten from the first face to the last",
      !tracked.empty() && tracked.size() * 10 >= fromFirstFace * 9,
      std::to_string(tracked.size()) + " of " + std::to_string(fromFirstFace));
  bool sameRest = true;
  for (const OscBundle* b : tracked) {
    for (const std::string& name : e.bones) {
      const OscMessage* m = bone(*b, name);
      const OscMessage* first = bone(*tracked.front(), name);
      for (size_t j = 1; j <= 3; ++j) sameRest = sameRest && m->args[j] == first->args[j];
    }
  }
  add("bone positions stay their local rest positions", !tracked.empty() && sameRest, "");

  double worstNorm = 0;
  for (const OscBundle* b : tracked) {
    for (const std::string& name : e.bones) {
      const OscMessage* m = bone(*b, name);
      const double n = std::sqrt(m->number(4) * m->number(4) + m->number(5) * m->number(5) +
                                 m->number(6) * m->number(6) + m->number(7) * m->number(7));
      worstNorm = std::max(worstNorm, std::isfinite(n) ? std::abs(n - 1.0) : 1e9);
    }
  }
  add("unit quaternions", !tracked.empty() && worstNorm < 1e-3,
      "largest |norm - 1| " + std::to_string(worstNorm));

  float lowest = 0, highest = 0;
  bool finite = true;
  for (const OscBundle* b : tracked) {
    for (const OscMessage& m : b->messages) {
      if (m.address != "/VMC/Ext/Blend/Val") continue;
      const float v = m.number(1);
      finite = finite && std::isfinite(v);
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
  }
  add("clip values within 0..1", !tracked.empty() && finite && lowest >= 0 && highest <= 1,
      "from " + std::to_string(lowest) + " to " + std::to_string(highest));

  bool increasing = true;
  for (size_t i = 1; i < bundles.size(); ++i) {
    increasing = increasing && bundles[i].messages[0].address == "/VMC/Ext/OK" &&
                 bundles[i].messages.size() > 1 &&
                 bundles[i].messages[1].number(0) > bundles[i - 1].messages[1].number(0);
  }
  add("time increases", increasing && !bundles.empty(), "");

  // The rate of the results: from the first face to the last (the status before them goes at
  // its own rate, checked by checkVmcStart).
  double rate = 0;
  if (fromFirstFace > 1 && bundles[lastFace].time > bundles[firstFace].time) {
    rate = (fromFirstFace - 1) / (bundles[lastFace].time - bundles[firstFace].time);
  }
  std::ostringstream rateText;
  rateText << rate << " bundles per second (expected " << e.minRate << " to " << e.maxRate << ")";
  add("bundle rate", rate >= e.minRate && rate <= e.maxRate, rateText.str());

  if (!e.clipRoll.empty() && e.bones.size() == 1) {
    // Which clip frame a bundle shows follows from its time: T runs on the camera's clock
    // from the first result, which showed one of the clip's first frames. The portrait's own roll
    // is the median offset. Mirrored, a counter-clockwise turn of the camera image leans the crown
    // to screen right, Unity -x; not mirrored, to +x.
    const double sign = e.mirror ? -1.0 : 1.0;
    const int cycle = static_cast<int>(e.clipRoll.size());
    double best = 1e9, bestBaseline = 0;
    int bestFirst = 0;
    for (int first = 0; first <= kLatestFirstFrame; ++first) {
      std::vector<double> measured, truth;
      for (size_t i = kSettleBundles; i < tracked.size(); ++i) {
        const OscMessage* head = bone(*tracked[i], e.bones.back());
        const double t = tracked[i]->messages[1].number(0) - tracked.front()->messages[1].number(0);
        const int frame = (first + static_cast<int>(std::lround(t * e.clipFps))) % cycle;
        measured.push_back(
            unityRollDegrees(head->number(4), head->number(5), head->number(6), head->number(7)));
        truth.push_back(sign * e.clipRoll[frame]);
      }
      std::vector<double> offsets;
      for (size_t k = 0; k < measured.size(); ++k) offsets.push_back(measured[k] - truth[k]);
      const double baseline = median(offsets);
      double worst = 0;
      for (double o : offsets) worst = std::max(worst, std::abs(o - baseline));
      if (!measured.empty() && worst < best) {
        best = worst;
        bestBaseline = baseline;
        bestFirst = first;
      }
    }
    std::ostringstream text;
    text << "largest error " << best << " deg (first clip frame " << bestFirst
         << ", portrait's own roll " << bestBaseline << " deg)";
    add("head roll follows the clip",
        tracked.size() > kSettleBundles && best <= e.rollTolerance && std::abs(bestBaseline) < 15,
        text.str());
  }
  return checks;
}

std::vector<VmcCheck> checkVmcDatagrams(const std::vector<OscBundle>& frames,
                                        const std::vector<OscDatagram>& datagrams, size_t maxSize) {
  std::vector<VmcCheck> checks;
  size_t largest = 0;
  for (const OscDatagram& d : datagrams) largest = std::max(largest, d.size);
  checks.push_back(VmcCheck{"every datagram at most " + std::to_string(maxSize) + " bytes",
                            !datagrams.empty() && largest <= maxSize,
                            std::to_string(datagrams.size()) + " datagrams, the largest " +
                                std::to_string(largest) + " bytes"});
  std::string fault;
  size_t split = 0;
  for (size_t i = 0; i < frames.size() && fault.empty(); ++i) {
    const auto& m = frames[i].messages;
    const std::string which = "frame " + std::to_string(i) + ": ";
    if (m.empty() || m.front().datagram < 0) {
      fault = which + "no datagram known";
      continue;
    }
    const int first = m.front().datagram;
    if (first > 0 && i > 0 && frames[i - 1].messages.back().datagram == first) {
      fault = which + "shares a datagram with the frame before";
    }
    split += m.back().datagram > first ? 1 : 0;
    if (m.size() <= 2) continue;  // the status alone
    const OscMessage& last = m.back();
    if (last.address != "/VMC/Ext/Blend/Apply") fault = which + "does not end with Apply";
    for (const OscMessage& x : m) {
      if (x.address == "/VMC/Ext/Blend/Val" && x.datagram > last.datagram) {
        fault = which + "a clip comes after Apply";
      }
    }
  }
  checks.push_back(VmcCheck{"each frame's Apply after all its clips, last in its last datagram",
                            fault.empty() && !frames.empty(),
                            fault.empty()
                                ? std::to_string(split) + " of " + std::to_string(frames.size()) +
                                      " frames came in several datagrams"
                                : fault});
  return checks;
}

std::vector<VmcCheck> checkVmcStart(const std::vector<OscBundle>& frames) {
  std::vector<VmcCheck> checks;
  const bool statusFirst = !frames.empty() && frames.front().messages.size() == 2 &&
                           frames.front().messages[0].args.size() == 4 &&
                           frames.front().messages[0].args[3] == "0";
  const float firstTime = statusFirst ? frames.front().messages[1].number(0) : -1;
  checks.push_back(VmcCheck{"the status goes out alone from the start",
                            statusFirst && firstTime >= 0 && firstTime < 0.1f,
                            "the first frame's T " + std::to_string(firstTime)});
  std::string sequence;
  for (const OscBundle& f : frames) {
    const auto& ok = f.messages[0];
    if (f.messages.size() <= 2 || ok.args.size() != 4 || ok.args[3] != "1") continue;
    if (sequence.empty() || sequence.back() != ok.args[1].back()) {
      sequence += (sequence.empty() ? "" : " ") + ok.args[1];
    }
  }
  // The library decides when it has learnt the neutral (a smiling face keeps it learning), but
  // never says calibrated before it has calibrated, nor starts again unasked.
  checks.push_back(VmcCheck{"calibrating, then (once learnt) calibrated",
                            sequence == "2" || sequence == "2 3",
                            "the calibration states of the frames with a face: " + sequence});
  return checks;
}

}  // namespace vistrel
