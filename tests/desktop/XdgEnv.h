#pragma once

// Points HOME and the XDG folders at a fresh temporary folder for a test's
// lifetime, and puts the old values back afterwards.

#include "tests/support/TestFiles.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

class TScopedEnv {
public:
  void Set(const std::string& name, const std::optional<std::string>& value) {
    if (!FSaved.count(name)) {
      const char* old = std::getenv(name.c_str());
      FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  ~TScopedEnv() {
    for (const auto& [name, value] : FSaved)
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
  }

private:
  std::map<std::string, std::optional<std::string>> FSaved;
};

/// HOME, XDG_CONFIG_HOME and XDG_DATA_HOME inside one temporary folder.
struct TXdgHome {
  TestFiles::TScopedTempDir Dir;
  TScopedEnv Env;
  std::string Home = Dir / "home";
  std::string Config = Dir / "config";
  std::string Data = Dir / "data";

  TXdgHome() {
    Env.Set("HOME", Home);
    Env.Set("XDG_CONFIG_HOME", Config);
    Env.Set("XDG_DATA_HOME", Data);
  }
  std::string HivePath() const { return Config + "/ombrel/HKEY_CLASSES_ROOT.reg"; }
};
