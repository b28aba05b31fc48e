// What a run does to the files it is asked to write, and to those already
// there: no two outputs (or an output and the picture) on one file, all of
// them or none, and permission bits kept.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "driver/output_plan.h"
#include "run_program.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

constexpr const char* kOld = "earlier bytes\n";
constexpr const char* kNew = "<new>";          // written by the run
constexpr const char* kMissing = "<missing>";  // not there afterwards

// The names in `folder` (and its subfolders) that look like temporary files.
std::vector<std::string> hidden_files(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string()[0] == '.') found.push_back(entry.path().string());
  return found;
}

// A folder holds pic.ppm, a small ring, and whatever the case puts there.
// The picture is not shown unless the case says what the viewer must get.
struct OutputCase {
  const char* name;
  std::vector<std::string> args;                          // before M PICTURE GENERATIONS POPULATION MODE
  std::map<std::string, std::string> before;              // files written first
  std::function<void(const fs::path&)> prepare;           // more setting up, in the folder
  int status;
  std::string message;                                    // on standard error ("": no line of polyarc's)
  std::map<std::string, std::string> after;               // name: bytes, kOld, kNew or kMissing
  std::string picture = "pic.ppm";
  bool folder_removed = false;  // run in a folder removed once entered: nothing can be created there
  const char* shown = nullptr;  // when set, the viewer runs and must get this argument
};

std::string ring_ppm(int side) {
  std::string body;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int dx = 2 * x - side, dy = 2 * y - side, d2 = dx * dx + dy * dy;
      body += d2 >= 20 * 20 && d2 <= 26 * 26 ? std::string("\x10\x10\x10", 3) : std::string("\xf0\xf0\xf0", 3);
    }
  return "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n" + body;
}

TEST(Outputs, CollisionsMissingFoldersFailedWritesOversizedPicturesAndTheViewersArgument) {
  const std::string picture = ring_ppm(32);
  // 65501 x 2 pixels: decodable, but no JPEG file can hold it.
  const std::string wide = "P6\n65501 2\n255\n" + std::string(65501 * 2 * 3, '\xf0');
  const OutputCase cases[] = {
      {"picture output on the input", {"--output", "pic.ppm"}, {}, {}, 2,
       "polyarc: the output picture pic.ppm would overwrite the input picture pic.ppm\n", {{"pic.ppm", picture}}},
      {"vector output on the input by another name", {"--svg", "./sub/../pic.ppm"}, {},
       [](const fs::path& d) { fs::create_directory(d / "sub"); }, 2, "would overwrite the input picture",
       {{"pic.ppm", picture}, {"color.jpg", kMissing}}},
      {"output that is a hard link of the input", {"--dxf", "same.dxf"}, {},
       [](const fs::path& d) { fs::create_hard_link(d / "pic.ppm", d / "same.dxf"); }, 2,
       "polyarc: --dxf same.dxf would overwrite the input picture pic.ppm\n", {{"same.dxf", picture}}},
      {"svg and picture output on one new file", {"--svg", "x", "--output", "x"}, {}, {}, 2,
       "polyarc: the output picture x and --svg x name the same file\n", {{"x", kMissing}}},
      {"svg and dxf on one file by two names", {"--svg", "a", "--dxf", "./a"}, {{"a", kOld}}, {}, 2,
       "polyarc: --svg a and --dxf ./a name the same file\n", {{"a", kOld}}},
      {"svg on the default picture output", {"--svg", "color.jpg"}, {{"color.jpg", kOld}}, {}, 2,
       "polyarc: the output picture color.jpg and --svg color.jpg name the same file\n", {{"color.jpg", kOld}}},
      {"missing folder found before the work", {"--svg", "nodir/x.svg"}, {{"color.jpg", kOld}}, {}, 1,
       "polyarc: cannot write nodir/x.svg: the folder nodir does not exist\n", {{"color.jpg", kOld}}},
      {"output that is a folder", {"--gcode", "sub"}, {},
       [](const fs::path& d) { fs::create_directory(d / "sub"); }, 1, "polyarc: cannot write sub: it is a folder\n",
       {{"color.jpg", kMissing}}},
      {"failed write keeps every earlier file", {"--svg", "KEEP/p.svg", "--dxf", "KEEP/p.dxf"},
       {{"p.svg", kOld}}, {}, 1, "could not open file color.jpg for writing.\n",
       {{"p.svg", kOld}, {"p.dxf", kMissing}}, "KEEP/pic.ppm", true},
      {"all written together", {"--svg", "p.svg", "--dxf", "p.dxf", "--gcode", "p.gcode"},
       {{"p.svg", kOld}, {"color.jpg", kOld}}, {}, 0, "",
       {{"p.svg", kNew}, {"p.dxf", kNew}, {"p.gcode", kNew}, {"color.jpg", kNew}}},
      {"picture too wide for a JPEG file", {"--svg", "p.svg"}, {{"wide.ppm", wide}}, {}, 1,
       "has a side above 65500, the most a JPEG file can hold\n", {{"p.svg", kMissing}, {"color.jpg", kMissing}},
       "wide.ppm"},
      {"viewer given a name beginning with '-'", {}, {{"-pic.ppm", picture}}, {}, 0, "", {{"color.jpg", kNew}},
       "-pic.ppm", false, "./-pic.ppm"},
  };
  for (const OutputCase& c : cases) {
    Sandbox box;
    const fs::path folder = box.dir / "work";
    fs::create_directory(folder);
    write_file(folder / "pic.ppm", picture);
    for (const auto& [name, bytes] : c.before) write_file(folder / name, bytes);
    if (c.prepare) c.prepare(folder);
    auto fill = [&](std::string text) {
      if (size_t at = text.find("KEEP"); at != std::string::npos) text.replace(at, 4, folder.string());
      return text;
    };
    std::vector<std::string> args = {"--seed", "3"};
    if (!c.shown) args.push_back("--no-view");
    for (const std::string& a : c.args) args.push_back(fill(a));
    for (const std::string& a : {std::string("4"), fill(c.picture), std::string("2"), std::string("10"),
                                 std::string("0")})
      args.push_back(a);
    RunResult r;
    if (c.folder_removed) {
      const fs::path gone = box.dir / "gone";
      fs::create_directory(gone);
      std::string script = "cd '" + gone.string() + "' && rmdir '" + gone.string() + "' && exec '" POLYARC_BINARY "'";
      for (const std::string& a : args) script += " '" + a + "'";
      r = box.run_script(script);
    } else {
      r = box.run(args, folder);
    }
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    if (c.message.empty()) {
      EXPECT_EQ(r.err.find("polyarc:"), std::string::npos) << c.name << "\n" << r.err;
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    }
    if (c.status == 2) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << "\n" << r.err;
    }
    if (c.status != 0) {
      EXPECT_EQ(r.out.find("The original raw data"), std::string::npos) << c.name;
    }
    for (const auto& [name, want] : c.after) {
      const fs::path p = folder / name;
      if (want == kMissing) {
        EXPECT_FALSE(fs::exists(p)) << c.name << ": " << name;
      } else if (want == kNew) {
        EXPECT_TRUE(fs::exists(p) && read_file(p) != kOld && !read_file(p).empty()) << c.name << ": " << name;
      } else {
        EXPECT_TRUE(fs::exists(p) && read_file(p) == want) << c.name << ": " << name << " changed";
      }
    }
    EXPECT_EQ(box.visor_log(), c.shown ? c.shown + std::string("\n--\n") : "") << c.name;
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_NE(entry.path().filename().string()[0], '.') << c.name << ": " << entry.path();
  }
}

TEST(Outputs, ReplacedFilesKeepTheirPermissionBitsNewOnesFollowTheUmask) {
  Sandbox box;
  write_file(box.dir / "pic.ppm", ring_ppm(32));
  write_file(box.dir / "color.jpg", kOld);
  write_file(box.dir / "p.svg", kOld);
  fs::permissions(box.dir / "color.jpg", fs::perms(0600));
  fs::permissions(box.dir / "p.svg", fs::perms(0751));
  RunResult r = box.run({"--no-view", "--svg", "p.svg", "--dxf", "p.dxf", "4", "pic.ppm", "2", "10", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  const mode_t mask = umask(0);
  umask(mask);
  auto bits = [&](const char* name) {
    struct stat st {};
    stat((box.dir / name).c_str(), &st);
    return st.st_mode & 07777;
  };
  EXPECT_NE(read_file(box.dir / "color.jpg"), kOld);
  EXPECT_EQ(bits("color.jpg"), 0600u);
  EXPECT_EQ(bits("p.svg"), 0751u);
  EXPECT_EQ(bits("p.dxf"), 0666u & ~mask);
}

// The last rename fails (its target is a folder by then): the files
// already put in place give way to the earlier ones again.
TEST(Outputs, FailedRenamePutsBackTheFilesAlreadyReplaced) {
  Sandbox box;
  const std::string replaced = (box.dir / "replaced.svg").string(), created = (box.dir / "created.dxf").string(),
                    blocked = (box.dir / "blocked.gcode").string();
  write_file(replaced, kOld);
  StagedOutputs staged;
  for (const std::string& target : {replaced, created, blocked}) ASSERT_EQ(stage_bytes(staged, target, "new"), "");
  fs::create_directory(blocked);
  write_file(fs::path(blocked) / "inside", "x");
  const std::string failure = commit_outputs(staged);
  EXPECT_EQ(failure.rfind(blocked + ": ", 0), 0u) << failure;
  EXPECT_EQ(read_file(replaced), kOld);
  EXPECT_FALSE(fs::exists(created));
  staged.files.clear();
  for (const auto& entry : fs::directory_iterator(box.dir))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// Outputs as a user meets them that are not plain files in a folder of
// their own: devices and FIFOs are written into, symbolic links written
// through, and a link that leads to the picture or to another output is a
// collision. Each run goes through the shell, so that a FIFO can have its
// reader and a pipe its end.
TEST(Outputs, DevicesFifosAndSymbolicLinks) {
  struct KindCase {
    const char* name;
    std::string command;  // "RUN" stands for polyarc with the options before it, and then the five arguments
    std::function<void(const fs::path&)> prepare;
    int status;
    std::string message;  // on standard error ("": no line of polyarc's)
    std::map<std::string, std::string> after;  // name: kOld, kMissing, kNew, or the bytes it begins with
    std::function<bool(const fs::path&)> holds = {};  // what else must hold afterwards
  };
  auto is_fifo = [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); };
  auto link_to = [](const char* target, const char* name) {
    return [=](const fs::path& d) { fs::create_symlink(target, d / name); };
  };
  const std::string svg = "<?xml", jpeg = "\xFF\xD8\xFF";
  const KindCase cases[] = {
      {"/dev/null as the SVG", "RUN --svg /dev/null", {}, 0, "", {{"color.jpg", jpeg}},
       [](const fs::path&) { return fs::is_character_file("/dev/null") && read_file("/dev/null").empty(); }},
      {"a FIFO with a reader", "(timeout 60 cat f.svg > got.svg) & RUN --svg f.svg; s=$?; wait; exit $s",
       [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "f.svg").c_str(), 0644), 0); }, 0, "",
       {{"got.svg", svg}, {"color.jpg", jpeg}}, [&](const fs::path& d) { return is_fifo(d / "f.svg"); }},
      {"/dev/stdout into a pipe", "RUN --output /dev/stdout | cat > piped",
       {}, 0, "", {{"color.jpg", kMissing}},
       [&](const fs::path& d) { return read_file(d / "piped").find(jpeg) != std::string::npos; }},
      {"a link to a file", "RUN --svg p.svg", [](const fs::path& d) {
         write_file(d / "real.svg", kOld);
         fs::create_symlink("real.svg", d / "p.svg");
       }, 0, "", {{"real.svg", svg}},
       [](const fs::path& d) { return fs::read_symlink(d / "p.svg") == "real.svg"; }},
      {"a link to a new file in another folder", "RUN --svg p.svg", [](const fs::path& d) {
         fs::create_directory(d / "sub");
         fs::create_symlink("sub/new.svg", d / "p.svg");
       }, 0, "", {{"sub/new.svg", svg}},
       [](const fs::path& d) { return fs::is_symlink(d / "p.svg"); }},
      {"a link to the picture", "RUN --svg p.svg", link_to("pic.ppm", "p.svg"), 2,
       "polyarc: --svg p.svg would overwrite the input picture pic.ppm\n", {{"color.jpg", kMissing}}},
      {"a link to another output", "RUN --svg p.svg --dxf p.dxf", [](const fs::path& d) {
         write_file(d / "p.dxf", kOld);
         fs::create_symlink("p.dxf", d / "p.svg");
       }, 2, "polyarc: --svg p.svg and --dxf p.dxf name the same file\n", {{"p.dxf", kOld}}},
      {"a link to the picture output that does not exist yet", "RUN --svg p.svg", link_to("color.jpg", "p.svg"), 2,
       "polyarc: the output picture color.jpg and --svg p.svg name the same file\n", {{"color.jpg", kMissing}}},
  };
  const std::string picture = ring_ppm(32);
  for (const KindCase& c : cases) {
    Sandbox box;
    const fs::path folder = box.dir / "work";
    fs::create_directory(folder);
    write_file(folder / "pic.ppm", picture);
    if (c.prepare) c.prepare(folder);
    std::string command = c.command;
    command.replace(command.find("RUN"), 3, "'" POLYARC_BINARY "' --no-view --seed 3");
    const size_t options_end = command.find(c.command.find('|') != std::string::npos ? " |" : ";");
    command.insert(options_end == std::string::npos ? command.size() : options_end, " 4 pic.ppm 2 10 0");
    const RunResult r = box.run_script("cd work || exit 99; " + command);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    if (c.message.empty()) {
      EXPECT_EQ(r.err.find("polyarc:"), std::string::npos) << c.name << "\n" << r.err;
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    }
    EXPECT_EQ(read_file(folder / "pic.ppm"), picture) << c.name;
    for (const auto& [name, want] : c.after) {
      const fs::path p = folder / name;
      if (want == kMissing) {
        EXPECT_FALSE(fs::exists(p)) << c.name << ": " << name;
      } else if (want == kOld) {
        EXPECT_EQ(read_file(p), kOld) << c.name << ": " << name << " changed";
      } else {
        EXPECT_EQ(read_file(p).rfind(want, 0), 0u) << c.name << ": " << name;
      }
    }
    if (c.holds) {
      EXPECT_TRUE(c.holds(folder)) << c.name;
    }
    EXPECT_EQ(hidden_files(folder), std::vector<std::string>{}) << c.name;
  }
}

// Starts polyarc with `args` in `folder` without waiting for it.
pid_t start_run(const fs::path& folder, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<std::string> copy = {POLYARC_BINARY};
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// An interrupt while the files are being put in place removes every
// temporary file and leaves every earlier file as it was; the run ends
// with the signal. The picture output is a FIFO no one reads, so the run
// stays in the write phase, its other files complete under temporary
// names, until the signal comes.
TEST(Outputs, InterruptDuringTheWriteLeavesNoTemporaryFile) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    Sandbox box;
    write_file(box.dir / "pic.ppm", ring_ppm(32));
    write_file(box.dir / "p.svg", kOld);
    ASSERT_EQ(mkfifo((box.dir / "out.jpg").c_str(), 0644), 0);
    const pid_t pid = start_run(box.dir, {"--no-view", "--seed", "3", "--output", "out.jpg", "--svg", "p.svg", "--dxf",
                                          "p.dxf", "4", "pic.ppm", "2", "10", "0"});
    // Both vector files wait under temporary names once the write phase is
    // reached.
    for (int tries = 0; tries < 3000 && hidden_files(box.dir).size() < 2; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(hidden_files(box.dir).size(), 2u);
    kill(pid, signal_number);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number << ": " << status;
    EXPECT_EQ(hidden_files(box.dir), std::vector<std::string>{}) << signal_number;
    EXPECT_EQ(read_file(box.dir / "p.svg"), kOld);
    EXPECT_FALSE(fs::exists(box.dir / "p.dxf"));
    EXPECT_TRUE(fs::is_fifo(box.dir / "out.jpg"));
  }
}

// Two runs writing the same names at once leave the whole set of one of
// them, never a mix.
TEST(Outputs, ConcurrentRunsLeaveOneWholeSet) {
  Sandbox box;
  const std::vector<std::string> names = {"color.jpg", "p.svg", "p.dxf", "p.gcode"};
  auto args = [](const char* picture) {
    return std::vector<std::string>{"--no-view", "--seed", "3", "--svg", "p.svg", "--dxf", "p.dxf", "--gcode", "p.gcode",
                                    "4", picture, "2", "10", "0"};
  };
  write_file(box.dir / "a.ppm", ring_ppm(32));
  write_file(box.dir / "b.ppm", ring_ppm(40));
  std::vector<std::string> set_a, set_b;
  for (auto [picture, set] : {std::pair{"a.ppm", &set_a}, std::pair{"b.ppm", &set_b}}) {
    ASSERT_EQ(wait_for(start_run(box.dir, args(picture))), 0);
    for (const std::string& name : names) set->push_back(read_file(box.dir / name));
  }
  for (size_t k = 0; k < names.size(); ++k) ASSERT_NE(set_a[k], set_b[k]) << names[k];
  for (int round = 0; round < 20; ++round) {
    const pid_t a = start_run(box.dir, args("a.ppm")), b = start_run(box.dir, args("b.ppm"));
    EXPECT_EQ(wait_for(a), 0);
    EXPECT_EQ(wait_for(b), 0);
    std::vector<std::string> found;
    for (const std::string& name : names) found.push_back(read_file(box.dir / name));
    EXPECT_TRUE(found == set_a || found == set_b) << "round " << round;
  }
  EXPECT_EQ(hidden_files(box.dir), std::vector<std::string>{});
}

}  // namespace
