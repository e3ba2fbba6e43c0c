// Makes the zh_CN.UTF-8 locale available to this process (through LOCPATH) where the system has
// the tools and sources to build it, so that code switching the process to it would succeed and
// show. Returns false where it cannot be built; the locale may still be installed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vistrel {

inline bool provideChineseLocale() {
  const std::string folder = ::testing::TempDir() + "vistrel-locales";
  const std::string command = "mkdir -p '" + folder + "' && localedef -i zh_CN -f UTF-8 '" +
                              folder + "/zh_CN.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  setenv("LOCPATH", folder.c_str(), 1);
  return true;
}

}  // namespace vistrel
