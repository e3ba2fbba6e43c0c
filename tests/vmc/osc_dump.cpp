#include "vmc/osc_dump.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace vistrel {

namespace {

bool parseTime(const std::string& word, double& seconds) {
  const size_t dot = word.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= word.size()) return false;
  const std::string wholeText = word.substr(0, dot);
  const std::string fractionText = word.substr(dot + 1);
  char* end = nullptr;
  const unsigned long long whole = std::strtoull(wholeText.c_str(), &end, 16);
  if (*end != '\0') return false;
  const unsigned long long fraction = std::strtoull(fractionText.c_str(), &end, 16);
  if (*end != '\0') return false;
  seconds = static_cast<double>(whole) + static_cast<double>(fraction) / 4294967296.0;
  return true;
}

// Splits on spaces; a double-quoted word keeps its spaces and loses its quotes.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      const size_t stop = close == std::string::npos ? line.size() : close;
      out.push_back(line.substr(i + 1, stop - i - 1));
      i = stop + 1;
    } else {
      const size_t stop = line.find(' ', i);
      out.push_back(line.substr(i, stop == std::string::npos ? std::string::npos : stop - i));
      i = stop == std::string::npos ? line.size() : stop;
    }
  }
  return out;
}

}  // namespace

float OscMessage::number(size_t k) const {
  if (k >= args.size()) return std::nanf("");
  char* end = nullptr;
  const float v = std::strtof(args[k].c_str(), &end);
  return end != args[k].c_str() && *end == '\0' ? v : std::nanf("");
}

bool readOscDump(std::istream& in, std::vector<OscBundle>& bundles, std::string& error,
                 std::vector<OscDatagram>* datagrams) {
  std::string line;
  int number = 0;
  int datagram = -1;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> w = words(line);
    if (w[0] == "undecodable") {
      error = "line " + std::to_string(number) + ": the receiver could not decode: " + line;
      return false;
    }
    if (w[0] == "datagram" && w.size() == 3) {
      ++datagram;
      if (datagrams != nullptr) {
        datagrams->push_back(OscDatagram{std::stoul(w[1]), std::stoul(w[2])});
      }
      continue;
    }
    OscMessage m;
    m.datagram = datagram;
    if (w.size() < 2 || !parseTime(w[0], m.time) || w[1].empty() || w[1][0] != '/') {
      error = "line " + std::to_string(number) + " is not a bundled OSC message: " + line;
      return false;
    }
    m.address = w[1];
    if (w.size() > 2) m.types = w[2];
    m.args.assign(w.begin() + (w.size() > 2 ? 3 : 2), w.end());
    if (m.address == "/VMC/Ext/OK" || bundles.empty()) {
      bundles.push_back(OscBundle{m.time, {}});
    }
    bundles.back().messages.push_back(std::move(m));
  }
  return true;
}

}  // namespace vistrel
