// Runs the built polyarc in a folder of its own, with a stand-in viewer on
// PATH that records the arguments it was started with.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;          // exit status, or -1 when the program did not exit normally
  std::string out;          // standard output
  std::string err;          // standard error
  long peak_kib = 0;        // the largest resident size the program reached, in KiB
  int signal = 0;           // the signal that ended it, or 0
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder with bin/visor that appends one line per argument, then
// "--", to visor.log in that folder.
struct Sandbox {
  fs::path dir;
  Sandbox() {
    std::string tmpl = (fs::temp_directory_path() / "polyarc-e2e-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    fs::create_directory(dir / "bin");
    write_file(dir / "bin" / "visor",
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + (dir / "visor.log").string() +
                   "'; done\necho -- >> '" + (dir / "visor.log").string() + "'\n");
    fs::permissions(dir / "bin" / "visor", fs::perms::owner_all);
  }
  ~Sandbox() {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  std::string visor_log() const { return fs::exists(dir / "visor.log") ? read_file(dir / "visor.log") : ""; }

  // Runs polyarc with `args` in `cwd` (the sandbox by default).
  RunResult run(const std::vector<std::string>& args, fs::path cwd = {}, bool with_visor = true) const {
    std::vector<std::string> argv = {POLYARC_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return exec(argv, cwd.empty() ? dir : cwd, with_visor);
  }

  // Runs a /bin/sh script in the sandbox, the viewer on PATH.
  RunResult run_script(const std::string& script) const { return exec({"/bin/sh", "-c", script}, dir, true); }

  RunResult exec(const std::vector<std::string>& args, const fs::path& cwd, bool with_visor) const {
    fs::path out_path = dir / "stdout.txt", err_path = dir / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::string path = with_visor ? (dir / "bin").string() + ":/usr/bin:/bin" : "/usr/bin:/bin";
      setenv("PATH", path.c_str(), 1);
      std::vector<std::string> copy = args;
      std::vector<char*> argv;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.peak_kib = usage.ru_maxrss;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
  }
};

inline std::string example(const std::string& name) {
  return (fs::path(POLYARC_SOURCE_DIR) / "examples" / name).string();
}
