// What a run does to the files it is asked to write, and to those already
// there: no two outputs (or an output and the picture) on one file, all of
// them or none, and permission bits kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>

#include "driver/output_plan.h"
#include "run_program.h"

namespace {

constexpr const char* kOld = "earlier bytes\n";
constexpr const char* kNew = "<new>";          // written by the run
constexpr const char* kMissing = "<missing>";  // not there afterwards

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

}  // namespace
