// The README's example commands, run as a user copies them: from the project
// folder, on the pictures in examples/.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "run_program.h"

namespace {

struct Command {
  int line = 0;          // in README.md
  std::string text;      // as written, without a leading "$ "
  int status = 0;        // 0, or the status its comment says a refusal ends with
  std::vector<std::string> shown;  // the output shown below a "$ " command, "..." left out
};

// A transcript's line without the note "(standard error)" that marks the
// stream it is printed on.
std::string without_stream_note(std::string text) {
  if (text.ends_with("(standard error)")) text.erase(text.size() - 16);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// What a run printed, both streams, each line without its trailing blanks
// (which a page does not show).
std::string printed_lines(const RunResult& r) {
  std::istringstream in(r.err + r.out);
  std::string printed = "\n";
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    printed += line + "\n";
  }
  return printed;
}

// Every line that runs polyarc in a fenced block of shell commands, and
// every "$ polyarc" line of a transcript (the synopsis is neither). A
// refusal shown as an example says "(status N)" in its comment.
std::vector<Command> readme_commands(const fs::path& readme) {
  std::ifstream in(readme);
  std::vector<Command> commands;
  std::string text;
  bool in_block = false, shell = false, in_transcript = false;
  for (int line = 1; std::getline(in, text); ++line) {
    if (text.starts_with("```")) {
      in_block = !in_block;
      shell = in_block && text == "```sh";
      in_transcript = false;
      continue;
    }
    if (!in_block) continue;
    const bool prompt = text.starts_with("$ ");
    if (prompt) text.erase(0, 2);
    if (!text.starts_with("polyarc ") || !(prompt || shell)) {
      if (in_transcript && text != "...") commands.back().shown.push_back(without_stream_note(text));
      continue;
    }
    in_transcript = prompt;
    Command c{line, text, 0, {}};
    const size_t comment = text.find('#'), note = text.find("(status ", comment);
    if (comment != std::string::npos && note != std::string::npos) c.status = std::stoi(text.substr(note + 8));
    commands.push_back(c);
  }
  return commands;
}

TEST(ReadmeExamples, EveryCommandRunsAsWritten) {
  const fs::path source = POLYARC_SOURCE_DIR;
  const std::vector<Command> commands = readme_commands(source / "README.md");
  // The stroke, filled, optimum and several-outline runs at the least.
  ASSERT_GE(commands.size(), 8u);
  Sandbox box;
  fs::create_symlink(POLYARC_BINARY, box.dir / "bin" / "polyarc");
  fs::create_symlink(source / "examples", box.dir / "examples");
  for (const Command& c : commands) {
    RunResult r = box.run_script(c.text);
    EXPECT_EQ(r.status, c.status) << "README.md:" << c.line << ": " << c.text << "\n" << r.err;
    if (c.status == 0) {
      EXPECT_NE(r.out.find("ISE: "), std::string::npos) << "README.md:" << c.line << "\n" << r.out;
    }
    // A transcript shows what the run prints, line for line.
    const std::string printed = printed_lines(r);
    for (const std::string& shown : c.shown)
      EXPECT_NE(printed.find("\n" + shown + "\n"), std::string::npos)
          << "README.md:" << c.line << " shows \"" << shown << "\"\n" << r.err << r.out;
  }
}

// The C++ example of the README is the consumer the install test builds.
TEST(ReadmeExamples, CppExampleIsTheInstalledConsumer) {
  const fs::path source = POLYARC_SOURCE_DIR;
  const std::string readme = read_file(source / "README.md");
  const size_t begin = readme.find("```cpp\n");
  ASSERT_NE(begin, std::string::npos);
  const size_t end = readme.find("```\n", begin + 7);
  EXPECT_EQ(readme.substr(begin + 7, end - begin - 7), read_file(source / "examples/consumer/fit_ring.cpp"));
}

}  // namespace
