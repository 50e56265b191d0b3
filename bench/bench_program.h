// What the whole-program benchmarks share: a data folder with every pad a Toggle, and the CPU
// processes use.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace gridlume {

// CPU ticks (utime + stime) a process has used, from /proc/PID/stat.
inline long long cpu_ticks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int index = 3; fields >> field && index <= 15; ++index)
    if (index == 14 || index == 15) ticks += std::stoll(field);
  return ticks;
}

// Each idle measure, `usual` long; GRIDLUME_BENCH_IDLE_SECONDS shortens it for a quick look.
inline std::chrono::seconds idle_period(std::chrono::seconds usual) {
  const char* seconds = std::getenv("GRIDLUME_BENCH_IDLE_SECONDS");
  return seconds && *seconds ? std::chrono::seconds(std::stoi(seconds)) : usual;
}

// Percent of one core each process used over the same `period`.
inline std::vector<double> idle_cpu_percent(const std::vector<int>& pids,
                                            std::chrono::seconds period) {
  std::vector<long long> before;
  for (const int pid : pids) before.push_back(cpu_ticks(pid));
  std::this_thread::sleep_for(period);
  std::vector<double> percent;
  for (std::size_t i = 0; i < pids.size(); ++i)
    percent.push_back(100.0 * double(cpu_ticks(pids[i]) - before[i]) /
                      double(::sysconf(_SC_CLK_TCK)) / double(period.count()));
  return percent;
}

// A process's resident memory (VmRSS), in MiB.
inline double resident_mib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// Whether a process maps a GL driver's libraries, and which, in a line.
inline std::string gl_driver_mapped(int pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    const auto path = line.find('/');
    if (path == std::string::npos) continue;
    const std::string file = line.substr(path);
    for (const char* driver : {"libGLX", "libgallium", "swrast", "_dri.so"})
      if (file.find(driver) != std::string::npos &&
          std::find(found.begin(), found.end(), file) == found.end())
        found.push_back(file);
  }
  if (found.empty()) return "it maps no GL driver (libGLX, libgallium, swrast)";
  std::string text = "it maps the GL driver:";
  for (const std::string& file : found) text += " " + file;
  return text;
}

// A data folder whose last preset has every pad Toggle, so every press changes one LED; with
// `presets` of them, "Bench", "Bench 2", ...
inline std::filesystem::path toggle_preset_home(const std::string& name, int presets = 1) {
  const auto home =
      std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "Gridlume");
  std::string grid, modes;
  for (int row = 0; row < 8; ++row) {
    std::string colours, row_modes;
    for (int col = 0; col < 8; ++col) {
      colours += std::string(col ? "," : "") + "[255,90,0]";
      row_modes += std::string(col ? "," : "") + "\"Toggle\"";
    }
    grid += std::string(row ? "," : "") + "[" + colours + "]";
    modes += std::string(row ? "," : "") + "[" + row_modes + "]";
  }
  std::ofstream file(home / "Gridlume" / "presets.json");
  for (int preset = 1; preset <= presets; ++preset) {
    file << (preset == 1 ? "[" : ",") << "{\"name\":\"Bench";
    if (preset > 1) file << ' ' << preset;
    file << "\",\"grid\":[" << grid << "],\"modes\":[" << modes << "]}";
  }
  file << "]";
  file.close();
  std::ofstream(home / "Gridlume" / "last_preset.txt") << "Bench";
  return home;
}

}  // namespace gridlume
